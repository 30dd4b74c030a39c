#pragma once
// A script engine the way the host drives one: it names its objects to the engine, then hands it
// script text to run. Every run has a deadline and the engine's heap a cap, so a script that
// loops or allocates without end is stopped and reported, and the host goes on.
//
// Each engine is a heap of its own: functions and variables one engine's scripts define stay
// visible to later scripts of that engine only. An engine is used from one thread; a script may
// run another script in the same engine from inside a host call (the inner run shares the outer
// run's deadline).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/script/dispatch.h"

namespace plat::script {

// AddNamedItem flags.
inline constexpr uint32_t kItemIsVisible = 0x2;
inline constexpr uint32_t kItemIsSource = 0x4;
inline constexpr uint32_t kItemGlobalMembers = 0x8;

enum class ScriptState { Uninitialized, Initialized, Started, Connected, Disconnected, Closed };

struct Limits {
    uint32_t deadlineMs = 2000;  // on the platform clock, from the start of the outermost run
    size_t heapCapBytes = 32u * 1024u * 1024u;
};

// What went wrong in a run.
struct ExcepInfo {
    HResult code = kOk;  // kTimeout, kOutOfMemory, kScriptError or the number the script threw
    WString description;
    int line = 0;  // 1-based; 0 when unknown
};

class ScriptSite {
public:
    virtual ~ScriptSite() = default;
    // The object behind a named item; kInvalidArg for names the host does not know.
    virtual HResult GetItemInfo(WStringView name, std::shared_ptr<Dispatch>& item) = 0;
    // Told about every failed run; the answer is ignored.
    virtual HResult OnScriptError(const ExcepInfo& /*error*/) { return kNotImplemented; }
};

class ScriptEngine {
public:
    virtual ~ScriptEngine() = default;
    virtual HResult SetScriptSite(ScriptSite* site) = 0;
    virtual HResult InitNew() = 0;
    virtual HResult AddNamedItem(WStringView name, uint32_t flags) = 0;
    // Connected runs the text parsed so far, and every later text at once.
    virtual HResult SetScriptState(ScriptState state) = 0;
    virtual HResult ParseScriptText(WStringView code, ExcepInfo* error) = 0;
    virtual HResult Close() = 0;
};

// "JScript" gives a new engine; any other name fails with kClassNotRegistered.
HResult CreateScriptEngine(WStringView progId, const Limits& limits, std::unique_ptr<ScriptEngine>& engine);

}  // namespace plat::script
