// The script host.
#include "addons/script_host.h"

#include "addons/script_objects.h"
#include "addons/script_services.h"
#include "addons/velmo_code_object.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "platform/ui/verify_gui.h"

using namespace plat::script;

// Gives the engine the two named items; script errors come back to the host's record.
class CJavaScriptExecutor::Site : public ScriptSite {
public:
    explicit Site(CJavaScriptExecutor& host) : host_(host) {}
    HResult GetItemInfo(WStringView name, std::shared_ptr<Dispatch>& item) override {
        if (addons::SameNameNoCase(name, u"velmo")) {
            item = host_.scriptObject_;
            return kOk;
        }
        if (addons::SameNameNoCase(name, u"GLOBAL_MEMBERS")) {
            item = host_.globalObject_;
            return kOk;
        }
        return kInvalidArg;
    }
    HResult OnScriptError(const ExcepInfo& error) override {
        host_.lastError_ = error;
        return kOk;
    }

private:
    CJavaScriptExecutor& host_;
};

CJavaScriptExecutor::CJavaScriptExecutor(IScriptServices* services, const Limits& limits)
    : services_(services), limits_(limits) {}

CJavaScriptExecutor::~CJavaScriptExecutor() {
    // Engines first: they hold references to the objects.
    for (auto& [id, engine] : engines_) engine->Close();
    engines_.clear();
}

bool CJavaScriptExecutor::Initialize(IActionExecutor* executor) {
    std::unique_ptr<ScriptEngine> probe;
    if (Failed(CreateScriptEngine(u"JScript", limits_, probe))) return false;
    scriptObject_ = std::make_shared<CVelmoCodeObject>(executor, services_);
    globalObject_ = std::make_shared<CGlobalCodeObject>(services_);
    site_ = std::make_unique<Site>(*this);
    initialized_ = true;
    return true;
}

ScriptEngine* CJavaScriptExecutor::EngineFor(uint32_t channelId) {
    auto found = engines_.find(channelId);
    if (found != engines_.end()) return found->second.get();
    std::unique_ptr<ScriptEngine> engine;
    if (Failed(CreateScriptEngine(u"JScript", limits_, engine)) || Failed(engine->SetScriptSite(site_.get())) ||
        Failed(engine->InitNew()) || Failed(engine->AddNamedItem(u"velmo", kItemIsVisible | kItemIsSource)) ||
        Failed(engine->AddNamedItem(u"GLOBAL_MEMBERS", kItemIsVisible | kItemIsSource | kItemGlobalMembers)) ||
        Failed(engine->SetScriptState(ScriptState::Connected)))
        return nullptr;
    return engines_.emplace(channelId, std::move(engine)).first->second.get();
}

bool CJavaScriptExecutor::Execute(uint32_t channelId, WStringView text) {
    // The host keeps no lock: while a screen is up, every script runs on its GUI thread.
    VERIFY_GUI_THREAD();
    if (!initialized_) return false;
    ScriptEngine* engine = EngineFor(channelId);
    if (!engine) return false;

    // The outer run's add-on and flag come back when this run ends.
    uint32_t outerChannel = channelId_;
    uint16_t outerObjectChannel = scriptObject_->channelId;
    bool outerChanged = scriptObject_->commandsChanged;
    channelId_ = channelId;
    scriptObject_->channelId = static_cast<uint16_t>(channelId);
    scriptObject_->commandsChanged = false;

    struct Restore {
        CJavaScriptExecutor& host;
        uint32_t channel, outerChannel;
        uint16_t outerObjectChannel;
        bool outerChanged;
        ~Restore() {
            // Painting comes back on, with one repaint, however the run ended.
            if (host.services_) host.services_->SetViewRedraw(channel, true);
            host.channelId_ = outerChannel;
            host.scriptObject_->channelId = outerObjectChannel;
            host.scriptObject_->commandsChanged = outerChanged;
            if (--host.depth_ == 0) {
                std::vector<uint32_t> drop;
                drop.swap(host.dropLater_);
                for (uint32_t id : drop) host.DropChannel(id);
            }
        }
    } restore{*this, channelId, outerChannel, outerObjectChannel, outerChanged};
    ++depth_;
    if (services_) services_->SetViewRedraw(channelId, false);

    ExcepInfo error;
    bool ok = Succeeded(engine->ParseScriptText(text, &error));
    if (scriptObject_->commandsChanged && services_) services_->RefreshViewCommands(channelId);
    return ok;
}

void CJavaScriptExecutor::DropChannel(uint32_t channelId) {
    // An engine is never closed under a script that runs in it: it goes when the runs are over.
    if (depth_ > 0) {
        dropLater_.push_back(channelId);
        return;
    }
    auto found = engines_.find(channelId);
    if (found == engines_.end()) return;
    found->second->Close();
    engines_.erase(found);
}
