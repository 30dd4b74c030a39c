#pragma once
// Turns the control trees of add-on messages into controls on screen: owns the add-on pages,
// knows every view that hosts add-on controls, decides which view gets each control, and is the
// event handler that hosts and controls call back. GUI thread only.
#include <cstdint>
#include <memory>
#include <vector>

#include "addon_model/channel_records.h"
#include "addons/controls/control_downloads.h"
#include "addons/controls/control_host.h"

class IAddOnViewsHost;
class CMediaView;
class CCommandExecutor;
class CMCDownloader;

class CMediaChannelViewManager : public IMediaChannelEventHandler {
public:
    CMediaChannelViewManager(IAddOnViewsHost& host, CCommandExecutor* executor, CMCDownloader* downloader);
    ~CMediaChannelViewManager() override;
    CMediaChannelViewManager(const CMediaChannelViewManager&) = delete;
    CMediaChannelViewManager& operator=(const CMediaChannelViewManager&) = delete;

    IViewPlaceHolder* GetContainerHost(const ContainerRequest& request) override;
    bool SetControlVisible(uint16_t channel, WStringView name, bool visible) override;
    void ShowControlMenuFor(uint16_t channel, WStringView name) override;
    void ActivateControl(uint16_t channel, WStringView name) override;
    void RunCommand(uint16_t channel, const MediaChannelCommand& command) override;
    void GetChannelCommands(uint16_t channel, MediaChannelCommandList& out) override;
    IParameterLookup* ParameterLookup() override;

    [[nodiscard]] bool RegisterView(IViewPlaceHolder* host);
    bool UnregisterView(IViewPlaceHolder* host);
    // Builds the message's controls (the page's earlier controls go) and frees the message.
    void HandleChannelMessage(std::unique_ptr<MediaChannelMessageInfo> message);
    // A control that a script or an action makes; null when no view takes it.
    CMediaBaseControl* PlaceControl(uint16_t channel, const MediaChannelControl& model);

    CMediaBaseControl* FindControlByKey(uint16_t channel, WStringView name);
    CMediaView* FindChannelView(uint16_t channel);
    CMediaView* CreateChannelView(uint16_t channel);
    // The user closed the page: it goes with its window.
    void CloseChannelView(CMediaView* view);
    // The add-on list was cleared: every page and its tab go.
    void CloseAllChannelViews();

    const std::vector<IViewPlaceHolder*>& Hosts() const { return hosts_; }
    const std::vector<CMediaView*>& ChannelViews() const { return views_; }

private:
    IViewPlaceHolder* HostFor(uint32_t target, uint16_t channel, const WString& peer, uint16_t service, bool showPage,
                              bool clearPage, bool announceExisting);

    IAddOnViewsHost& host_;
    CCommandExecutor* executor_;
    AddOnFiles files_;  // what picture and list controls fetch and cache through
    std::vector<IViewPlaceHolder*> hosts_;
    std::vector<CMediaView*> views_;
};
