// The script host.
#include "addons/script_host.h"

#include <cassert>

#include "addons/script_objects.h"
#include "addons/script_services.h"
#include "addons/velmo_code_object.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

using namespace plat::script;

// Gives the engine the two named items; script errors come back to the host's record.
class CJavaScriptExecutor::Site : public ScriptSite {
public:
    explicit Site(CJavaScriptExecutor& host) : m_host(host) {}
    HResult GetItemInfo(WStringView name, std::shared_ptr<Dispatch>& item) override {
        if (addons::SameNameNoCase(name, u"velmo")) {
            item = m_host.m_scriptObject;
            return kOk;
        }
        if (addons::SameNameNoCase(name, u"GLOBAL_MEMBERS")) {
            item = m_host.m_globalObject;
            return kOk;
        }
        return kInvalidArg;
    }
    HResult OnScriptError(const ExcepInfo& error) override {
        m_host.m_lastError = error;
        return kOk;
    }

private:
    CJavaScriptExecutor& m_host;
};

CJavaScriptExecutor::CJavaScriptExecutor(IScriptServices* services, const Limits& limits)
    : m_services(services), m_limits(limits) {}

CJavaScriptExecutor::~CJavaScriptExecutor() {
    // Engines first: they hold references to the objects.
    for (auto& [id, engine] : m_engines) engine->Close();
    m_engines.clear();
}

bool CJavaScriptExecutor::Initialize(IActionExecutor* executor) {
    std::unique_ptr<ScriptEngine> probe;
    if (Failed(CreateScriptEngine(u"JScript", m_limits, probe))) return false;
    m_scriptObject = std::make_shared<CVelmoCodeObject>(executor, m_services);
    m_globalObject = std::make_shared<CGlobalCodeObject>(m_services);
    m_site = std::make_unique<Site>(*this);
    m_initialized = true;
    return true;
}

ScriptEngine* CJavaScriptExecutor::EngineFor(uint32_t channelId) {
    auto found = m_engines.find(channelId);
    if (found != m_engines.end()) return found->second.get();
    std::unique_ptr<ScriptEngine> engine;
    if (Failed(CreateScriptEngine(u"JScript", m_limits, engine)) || Failed(engine->SetScriptSite(m_site.get())) ||
        Failed(engine->InitNew()) || Failed(engine->AddNamedItem(u"velmo", kItemIsVisible | kItemIsSource)) ||
        Failed(engine->AddNamedItem(u"GLOBAL_MEMBERS", kItemIsVisible | kItemIsSource | kItemGlobalMembers)) ||
        Failed(engine->SetScriptState(ScriptState::Connected)))
        return nullptr;
    return m_engines.emplace(channelId, std::move(engine)).first->second.get();
}

bool CJavaScriptExecutor::Execute(uint32_t channelId, WStringView text) {
    // The host keeps no lock: while a screen is up, every script runs on its GUI thread.
    assert(!wnd::IsScreenStarted() || wnd::IsGuiThread());
    if (!m_initialized) return false;
    ScriptEngine* engine = EngineFor(channelId);
    if (!engine) return false;

    // The outer run's add-on and flag come back when this run ends.
    uint32_t outerChannel = m_channelId;
    uint16_t outerObjectChannel = m_scriptObject->channelId;
    bool outerChanged = m_scriptObject->commandsChanged;
    m_channelId = channelId;
    m_scriptObject->channelId = static_cast<uint16_t>(channelId);
    m_scriptObject->commandsChanged = false;

    struct Restore {
        CJavaScriptExecutor& host;
        uint32_t channel, outerChannel;
        uint16_t outerObjectChannel;
        bool outerChanged;
        ~Restore() {
            // Painting comes back on, with one repaint, however the run ended.
            if (host.m_services) host.m_services->SetViewRedraw(channel, true);
            host.m_channelId = outerChannel;
            host.m_scriptObject->channelId = outerObjectChannel;
            host.m_scriptObject->commandsChanged = outerChanged;
            if (--host.m_depth == 0) {
                std::vector<uint32_t> drop;
                drop.swap(host.m_dropLater);
                for (uint32_t id : drop) host.DropChannel(id);
            }
        }
    } restore{*this, channelId, outerChannel, outerObjectChannel, outerChanged};
    ++m_depth;
    if (m_services) m_services->SetViewRedraw(channelId, false);

    ExcepInfo error;
    bool ok = Succeeded(engine->ParseScriptText(text, &error));
    if (m_scriptObject->commandsChanged && m_services) m_services->RefreshViewCommands(channelId);
    return ok;
}

void CJavaScriptExecutor::DropChannel(uint32_t channelId) {
    // An engine is never closed under a script that runs in it: it goes when the runs are over.
    if (m_depth > 0) {
        m_dropLater.push_back(channelId);
        return;
    }
    auto found = m_engines.find(channelId);
    if (found == m_engines.end()) return;
    found->second->Close();
    m_engines.erase(found);
}
