#pragma once
// The add-on runtime inside the program: the event providers, the add-on manager with its
// executor, scripts and view manager, and the add-on screens. The module hands it the engine's
// add-on events; everything that touches a window runs on the GUI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "addons/command_executor.h"
#include "addons/event_providers.h"
#include "addons/media_channels_manager.h"
#include "addons/views/addon_views_host.h"
#include "engine/media_channels_info.h"
#include "ui/view_core.h"

namespace ui {
class CMCImage;
struct ImageHolder;
}  // namespace ui

class CVelmoModule;
class CJavaScriptExecutor;
class CMediaChannelViewManager;
class CAddOnManagementView;
class CAddOnSubscriptionView;

class CModuleAddOns : public IAddOnViewsHost,
                      public IMediaChannelsCallback,
                      public addons::ITransferEnvironment,
                      public IExecutorServices {
public:
    explicit CModuleAddOns(CVelmoModule& module);
    ~CModuleAddOns() override;
    CModuleAddOns(const CModuleAddOns&) = delete;
    CModuleAddOns& operator=(const CModuleAddOns&) = delete;

    // The add-on screens (GUI thread, after the main views).
    [[nodiscard]] bool CreateViews();
    // Before the module's windows go.
    void DestroyViews();

    addons::CProviderRegistry& Providers() { return providers_; }
    CMediaChannelsManager& Manager() { return *manager_; }
    CMediaChannelViewManager* ViewManager() { return views_.get(); }
    // The channel list the engine reads at login.
    IMediaChannelsInfo* ChannelList() { return &channelList_; }
    CAddOnManagementView* AddOnsView() { return addOnsView_; }
    CAddOnManagementView* ServicesView() { return servicesView_; }
    CAddOnSubscriptionView* SubscriptionView() { return subscriptionView_; }
    // Shows the Add-ons list on its tab.
    void ShowAddOnsView();
    // Shows the services configuration screen.
    void ShowServicesView();
    // Shows the list the service account form came from.
    void ShowServicesList();
    // Both lists (Add-ons and services) read their records again (GUI thread).
    void ReloadViews();
    // The tab icon of the add-on's content as the tab bar draws it; null while it has none. The
    // bitmap lives as long as the runtime.
    ui::ImageHolder* PageTabIcon(uint16_t channelId);
    void SetBlinkPhase(bool phase) { blink_ = phase; }
    void SetOnline(bool online);

    // Engine events (worker thread); the records are taken over.
    void OnSubscribeResult(uint16_t channelId, int result);
    void OnChannelAdded(MediaChannelInfo* channel);
    void OnChannelData(MediaChannelDataInfo* data);
    void OnChannelMessage(MediaChannelMessageInfo* message);
    void OnClientCommand(MediaChannelClientCommandExecution* command);
    // The user left the account.
    void RemoveAllChannels();

    // The main window's handlers of the script and control requests that any thread sends to the
    // GUI thread (messages 0x513 and 0x514).
    static wnd::LRESULT RunSentScript(wnd::WPARAM executor, wnd::LPARAM script);
    void CreateSentControl(wnd::WPARAM channelId, wnd::LPARAM control);

    // IAddOnViewsHost
    CMediaChannelsManager* AddOns() override { return manager_.get(); }
    void ChangeAddOnSubscription(uint16_t channelId, bool subscribe, const WString& user,
                                 const WString& password) override;
    void RequestMediaChannelMessage(uint16_t channelId, int kind) override;
    std::vector<AddOnServiceRecord> Services() override;
    void ChangeServiceState(int action, int serviceId, const WString& user, const WString& password) override;
    void ShowServiceDetails(int serviceId, const WString& name, int proxyStringId) override;
    void ShowSipNames() override;
    int GetAddOnsViewStyle() override;
    void SetAddOnsViewStyle(int style) override;
    ui::CTabControl* TabBar() override;
    void ShowBuddiesView() override;
    [[nodiscard]] bool ShowActiveCall() override;
    void ShowCallView() override;
    bool IsCellularIdle() override;
    void Exit(bool ask) override;
    IViewPlaceHolder* BuddiesHost() override;
    IViewPlaceHolder* ChatHost(const WString& peer, uint16_t service) override;
    void ShowMediaChannelPage(CMediaView* view) override;
    bool BlinkPhase() override { return blink_; }

    // IMediaChannelsCallback (any thread)
    void OnMediaChannelListChanged(const MediaChannelExtraDescription& record, bool listed) override;
    void OnMediaChannelBuddy(uint32_t channelId, const WString& name) override;
    void OnMediaChannelBuddyRemoved(uint32_t channelId) override;
    void OnMediaChannelUpdated(const MediaChannelMessageInfo& message) override;
    void OnMediaChannelContent(uint32_t channelId, const MediaChannelDataInfo& content) override;

    // ITransferEnvironment (GUI thread)
    bool FindPeerName(uint32_t serviceKind, const WString& peerId, WString& name) override;
    ui::ImageHolder* LoadThumbnail(const WString& path) override;
    ui::ImageHolder* TransferIcon(uint32_t direction) override;
    void RaiseTransferCount() override;
    void LowerTransferCount() override;
    void ShowTransferInChat(uint32_t serviceKind, const WString& peerId, uint8_t transferId) override;
    void CancelFileTransfer(uint8_t transferId) override;

    // IExecutorServices
    bool IsSubscribed(uint32_t channelId) override;
    WString GetAddonName(uint32_t channelId) override;
    void SendMediaChannel(uint32_t channelId, MediaChannelParameterList parameters) override;
    void SendClientNotification(uint32_t channelId, uint32_t kind, MediaChannelParameterList parameters) override;
    void OpenUrlInBrowser(const WString& url) override;
    void OpenChat(const WString& contact, uint32_t serviceKind) override;
    void PlaceCall(const WString& contact, uint32_t serviceKind) override;
    void PlaySoundFile(const WString& path, int32_t loop) override;
    [[nodiscard]] bool RunScript(uint32_t channelId, const WString& text) override;
    void CreateControl(uint32_t channelId, const MediaChannelParameterControl& control) override;
    void DeleteControl(uint32_t channelId, WStringView name) override;
    bool Confirm(const WString& question) override;
    bool GetSelectedBuddy(uint32_t& serviceKind, WString& name) override;
    bool GetEditText(uint32_t channelId, WStringView control, WString& text) override;
    MediaChannelParameter* GetSelectedItemId(uint32_t channelId, WStringView control) override;
    void ChangeBrowserData(uint32_t channelId, WStringView control, bool isUrl, const WString& content) override;
    [[nodiscard]] bool OnCacheFileReady(uint32_t channelId, uint32_t kind, const WString& name) override;
    // IScriptServices
    MediaChannelParameter* GetMappedParameter(uint32_t channelId, WStringView name) override;
    void StoreParameter(uint32_t channelId, const MediaChannelParameter& parameter) override;
    MediaChannelDataInfo* FindChannelContent(uint32_t channelId) override;
    CCacheStorage* GetCacheStorage() override;
    void SetViewRedraw(uint32_t channelId, bool redraw) override;
    void RefreshViewCommands(uint32_t channelId) override;
    MediaChannelControl* FindControlDescription(uint32_t channelId, WStringView name) override;
    void SetControlDisposition(uint32_t channelId, WStringView name, const ControlDisposition& disposition) override;
    void SetListFocusedItem(uint32_t channelId, WStringView control, WStringView item) override;
    void SetFocusedControl(uint32_t channelId, WStringView control) override;
    bool IsAddonTabOpen(uint32_t channelId) override;
    bool IsChatTabOpen(WStringView contact, uint32_t serviceKind) override;
    ScreenArea GetListArea() override;
    ScreenArea GetChatArea() override;
    int32_t GetScreenWidth() override;
    int32_t GetScreenHeight() override;
    void ShowInformation(WStringView text, WStringView title) override;

private:
    // The engine's view of the add-on list: the count and the records, for its login message.
    class EngineChannelList : public IMediaChannelsInfo {
    public:
        explicit EngineChannelList(CModuleAddOns& owner) : owner_(owner) {}
        uint16_t GetChannelCount() override;
        MediaChannelDescription* GetChannel(uint16_t index) override;
        MediaChannelDescription* FindChannel(uint16_t id) override;
        CMediaBaseControl* FindControl(uint16_t, const WString&) override { return nullptr; }
        CMediaBaseControl* CreateControl(uint16_t, MediaChannelControl*) override { return nullptr; }
        void DeleteControl(uint16_t, const WString&) override {}
        MediaChannelDataInfo* FindChannelContent(uint16_t id) override;
        MediaChannelImages* FindChannelImages(uint16_t) override { return nullptr; }
        uint16_t GetListedCount() override;
        bool IsSubscribed(uint16_t id) override;
        CCacheStorage* GetCacheStorage() override;
        MediaChannelParameter* GetMappedParameter(uint16_t channelId, const WString& name) override;
        void StoreParameter(uint16_t, MediaChannelParameter*) override {}
        CCommandStorage* GetCommandStorage(uint16_t id) override;
        CMediaChannelViewManager* GetViewManager() override;
        void OnChannelAdded(MediaChannelDescription* channel) override { owner_.OnChannelAdded(channel); }
        void OnChannelContent(MediaChannelDataInfo* content) override { owner_.OnChannelData(content); }
        void OnChannelMessage(MediaChannelMessageInfo* message) override { owner_.OnChannelMessage(message); }
        void OnClientCommand(MediaChannelClientCommandExecution* command) override { owner_.OnClientCommand(command); }
        [[nodiscard]] int MarkSubscribed(uint16_t id) override;
        bool MarkUnsubscribed(uint16_t id) override;

    private:
        CModuleAddOns& owner_;
    };

    // Chat and screen records of the providers reach the executor.
    class ProviderConsumer : public addons::IDataConsumer {
    public:
        explicit ProviderConsumer(CModuleAddOns& owner) : owner_(owner) {}
        void OnData(const addons::BaseProviderData& record) override;

    private:
        CModuleAddOns& owner_;
    };

    // Sends a message to the main window and answers its result; 0 when there is no window.
    wnd::LRESULT SendToMainWindow(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam);
    MediaChannelControl* FindModel(uint32_t channelId, WStringView name);

    CVelmoModule& module_;
    addons::CProviderRegistry providers_;
    std::unique_ptr<CMediaChannelsManager> manager_;
    std::unique_ptr<CCommandExecutor> executor_;
    std::unique_ptr<CJavaScriptExecutor> scripts_;
    std::unique_ptr<CMediaChannelViewManager> views_;
    EngineChannelList channelList_{*this};
    ProviderConsumer consumer_{*this};
    struct TabIcon {
        std::shared_ptr<ui::CMCImage> image;  // what it was drawn from
        std::unique_ptr<ui::ImageHolder> holder;
    };
    // Every tab icon drawn so far, kept while a tab may still show it.
    std::vector<TabIcon> tabIcons_;
    CAddOnManagementView* addOnsView_ = nullptr;  // windows own the views
    CAddOnManagementView* servicesView_ = nullptr;
    CAddOnSubscriptionView* subscriptionView_ = nullptr;
    bool blink_ = true;
    uint64_t subscriptionWait_ = 0;  // the wait of the subscription asked for (GUI thread)
};
