// The script host with its real objects: the script object ("velmo"), the global members and the
// command executor they act through, running any script text for a few add-ons. Scripts that the
// executor runs come back into the same host, so nested runs are reached too. Every run ends soon
// after its deadline, within its heap cap, and nothing crashes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "addon_model/clone.h"
#include "addons/command_executor.h"
#include "addons/script_host.h"

namespace {

constexpr uint32_t kDeadlineMs = 100;

// The rest of the client, as far as scripts reach it: parameters are kept, the rest is accepted
// and dropped.
class Services : public IExecutorServices {
public:
    CJavaScriptExecutor* host = nullptr;
    int nested = 0;

    MediaChannelParameter* GetMappedParameter(uint32_t, WStringView name) override {
        auto it = parameters_.find(WString(name));
        return it == parameters_.end() ? nullptr : it->second.get();
    }
    void StoreParameter(uint32_t, const MediaChannelParameter& p) override {
        if (parameters_.size() < 256) parameters_[p.name].reset(CloneMediaChannelParameter(&p));
    }
    MediaChannelDataInfo* FindChannelContent(uint32_t) override { return &content_; }
    CCacheStorage* GetCacheStorage() override { return nullptr; }
    void SetViewRedraw(uint32_t, bool) override {}
    void RefreshViewCommands(uint32_t) override {}
    MediaChannelControl* FindControlDescription(uint32_t, WStringView) override { return nullptr; }
    void SetControlDisposition(uint32_t, WStringView, const ControlDisposition&) override {}
    void SetListFocusedItem(uint32_t, WStringView, WStringView) override {}
    void SetFocusedControl(uint32_t, WStringView) override {}
    bool IsAddonTabOpen(uint32_t channelId) override { return channelId == 2; }
    bool IsChatTabOpen(WStringView contact, uint32_t) override { return contact == u"bob"; }
    ScreenArea GetListArea() override { return {0, 20, 240, 220}; }
    ScreenArea GetChatArea() override { return {0, 20, 240, 170}; }
    int32_t GetScreenWidth() override { return 240; }
    int32_t GetScreenHeight() override { return 320; }
    void ShowInformation(WStringView, WStringView) override {}

    bool IsSubscribed(uint32_t) override { return true; }
    WString GetAddonName(uint32_t) override { return u"addon"; }
    void SendMediaChannel(uint32_t, MediaChannelParameterList sent) override { DeletePointerRange(sent); }
    void SendClientNotification(uint32_t, uint32_t, MediaChannelParameterList sent) override {
        DeletePointerRange(sent);
    }
    void OpenUrlInBrowser(const WString&) override {}
    void OpenChat(const WString&, uint32_t) override {}
    void PlaceCall(const WString&, uint32_t) override {}
    void PlaySoundFile(const WString&, int32_t) override {}
    bool RunScript(uint32_t channelId, const WString& text) override {
        // A script run by an action of a script: the same host, nested a few levels at most.
        if (!host || nested >= 4) return false;
        ++nested;
        const bool ok = host->Execute(channelId, text);
        --nested;
        return ok;
    }
    void CreateControl(uint32_t, const MediaChannelParameterControl&) override {}
    void DeleteControl(uint32_t, WStringView) override {}
    bool Confirm(const WString&) override { return false; }
    bool GetSelectedBuddy(uint32_t& kind, WString& name) override {
        kind = 1;
        name = u"bob";
        return true;
    }
    bool GetEditText(uint32_t, WStringView, WString& text) override {
        text = u"typed";
        return true;
    }
    MediaChannelParameter* GetSelectedItemId(uint32_t, WStringView) override { return nullptr; }
    void ChangeBrowserData(uint32_t, WStringView, bool, const WString&) override {}
    bool OnCacheFileReady(uint32_t, uint32_t, const WString&) override { return false; }

private:
    std::map<WString, std::unique_ptr<MediaChannelParameter>> parameters_;
    MediaChannelDataInfo content_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    Services services;
    plat::script::Limits limits;
    limits.deadlineMs = kDeadlineMs;
    limits.heapCapBytes = 4u << 20;
    CJavaScriptExecutor host(&services, limits);
    CCommandExecutor executor(&services, nullptr);
    if (!host.Initialize(&executor)) __builtin_trap();
    services.host = &host;
    // Scripts of the add-on the first byte names, separated by a zero character.
    const uint32_t channel = 1 + data[0] % 3;
    WString text;
    auto run = [&] {
        const auto begin = std::chrono::steady_clock::now();
        (void)host.Execute(channel, text);
        // A nested run in the same add-on shares the outer run's deadline; one in another add-on has
        // its own: at most one deadline per nesting level, and a margin.
        if (std::chrono::steady_clock::now() - begin > std::chrono::milliseconds(kDeadlineMs * 5 + 1000))
            __builtin_trap();
        text.clear();
    };
    for (size_t i = 1; i + 1 < size; i += 2) {
        const char16_t c = char16_t(data[i] | data[i + 1] << 8);
        if (c == 0)
            run();
        else
            text.push_back(c);
    }
    run();
    return 0;
}
