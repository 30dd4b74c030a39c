#pragma once
// The script host: runs add-on scripts with the script object as "velmo" and the global members
// without a prefix. Each add-on has an engine of its own, made on its first script, so one
// add-on's functions are never seen or replaced by another's; within an add-on, what one script
// defines stays for its later scripts. Every run has a deadline and every engine a heap cap.
// Scripts run on the GUI thread only; other threads send them there through the main window.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/script/engine.h"

class IActionExecutor;
class IScriptServices;
class CVelmoCodeObject;
class CGlobalCodeObject;

class IJavaScriptExecutor {
public:
    virtual ~IJavaScriptExecutor() = default;
    // Runs the text for the add-on on the GUI thread; false when it did not parse or failed.
    [[nodiscard]] virtual bool Execute(uint32_t channelId, WStringView text) = 0;
};

class CJavaScriptExecutor : public IJavaScriptExecutor {
public:
    explicit CJavaScriptExecutor(IScriptServices* services, const plat::script::Limits& limits = {});
    ~CJavaScriptExecutor() override;
    CJavaScriptExecutor(const CJavaScriptExecutor&) = delete;
    CJavaScriptExecutor& operator=(const CJavaScriptExecutor&) = delete;

    // Makes the script object and the global object; false when the engine is not available.
    [[nodiscard]] bool Initialize(IActionExecutor* executor);
    // The add-on's channel id holds for exactly this run: a script run from inside another (an
    // action of the outer one) gets its own, and the outer one gets its own back afterwards.
    [[nodiscard]] bool Execute(uint32_t channelId, WStringView text) override;
    // Forgets the add-on's engine and everything its scripts defined.
    void DropChannel(uint32_t channelId);

    CVelmoCodeObject* GetScriptObject() { return scriptObject_.get(); }
    // What went wrong in the last failed run, for the log.
    const plat::script::ExcepInfo& LastError() const { return lastError_; }

private:
    class Site;
    plat::script::ScriptEngine* EngineFor(uint32_t channelId);

    IScriptServices* services_;
    plat::script::Limits limits_;
    std::shared_ptr<CVelmoCodeObject> scriptObject_;
    std::shared_ptr<CGlobalCodeObject> globalObject_;
    std::unique_ptr<Site> site_;
    std::map<uint32_t, std::unique_ptr<plat::script::ScriptEngine>> engines_;
    uint32_t channelId_ = 0;
    bool initialized_ = false;
    int depth_ = 0;                    // runs in progress, nested ones included
    std::vector<uint32_t> dropLater_;  // engines dropped while a script was running

    plat::script::ExcepInfo lastError_;
};
