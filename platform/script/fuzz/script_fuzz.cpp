// Runs arbitrary text as an add-on script, with a host object and global members, under a short
// deadline and a small heap: the engine must end every run soon after its deadline, whatever the
// text, also when the time goes inside one built-in call.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/script/engine.h"

namespace {

using namespace plat::script;

class Host : public Dispatch {
public:
    HResult GetIdOfName(WStringView name, int32_t& dispid) override {
        dispid = name == u"Echo" ? 1 : name == u"value" ? 2 : -1;
        return dispid > 0 ? kOk : kUnknownName;
    }
    HResult Invoke(int32_t dispid, uint16_t, std::vector<Variant>& args, bool, Variant* result) override {
        if (dispid == 2) {
            *result = Variant::Int(7);
            return kOk;
        }
        if (args.size() != 1) return kMemberNotFound;
        Variant text;
        if (Failed(ChangeType(args[0], VarType::BStr, text))) return kTypeMismatch;
        *result = text;
        return kOk;
    }
    MemberKind GetMemberKind(int32_t dispid) override {
        return dispid == 2 ? MemberKind::Property : MemberKind::Method;
    }
    std::vector<WString> GlobalNames() override { return {u"Echo", u"value"}; }
};

class Site : public ScriptSite {
public:
    HResult GetItemInfo(WStringView, std::shared_ptr<Dispatch>& item) override {
        item = host;
        return kOk;
    }
    std::shared_ptr<Host> host = std::make_shared<Host>();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    Limits limits;
    limits.deadlineMs = 100;
    limits.heapCapBytes = 2u * 1024u * 1024u;
    std::unique_ptr<ScriptEngine> engine;
    Site site;
    if (Failed(CreateScriptEngine(u"JScript", limits, engine))) return 0;
    engine->SetScriptSite(&site);
    engine->InitNew();
    engine->AddNamedItem(u"host", kItemIsVisible | kItemGlobalMembers);
    engine->SetScriptState(ScriptState::Connected);
    WString text;
    for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    ExcepInfo error;
    const auto begin = std::chrono::steady_clock::now();
    engine->ParseScriptText(text, &error);
    if (std::chrono::steady_clock::now() - begin > std::chrono::milliseconds(limits.deadlineMs + 500)) __builtin_trap();
    return 0;
}
