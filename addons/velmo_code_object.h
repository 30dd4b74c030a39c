#pragma once
// The object add-on scripts see as "velmo": their whole interface to the client. Most members
// build an action and hand it to the command executor, as if the server had sent it; the others
// read or change the add-on's parameters, commands, controls and layout, query the screen, fetch
// media or show a message.
#include <atomic>
#include <cstdint>

#include "addon_model/commands.h"
#include "addons/disp_dyn_impl.h"
#include "addons/downloader.h"

class IActionExecutor;
class IScriptServices;
class CIdMapper;

class CVelmoCodeObject : public addons::IDispDynImpl<CVelmoCodeObject>, public IFileDownloaderCallback {
public:
    CVelmoCodeObject(IActionExecutor* executor, IScriptServices* services);
    ~CVelmoCodeObject() override;
    CVelmoCodeObject(const CVelmoCodeObject&) = delete;
    CVelmoCodeObject& operator=(const CVelmoCodeObject&) = delete;

    static const std::vector<addons::DispEntry<CVelmoCodeObject>>& Table();

    // The add-on the running script acts for, and whether it changed commands; set by the host.
    uint16_t channelId = 0;
    bool commandsChanged = false;

    void OnDownloadComplete(std::unique_ptr<DownloadRequest> request, bool success) override;

private:
    using Args = addons::Args;
    using Variant = addons::Variant;
    using HResult = addons::HResult;

    void Run(uint16_t type, MediaChannelParameterList parameters);  // takes the parameters over
    MediaChannelParameter* Typed(WStringView name, uint32_t kind);  // references followed
    MediaChannelParameter* Direct(WStringView name);
    MediaChannelCommand* MakeCommand(int32_t scriptId, const WString& name, const WString& actions, int32_t s);
    bool RemoveCommands(MediaChannelCommandList& commands, int32_t scriptId);
    MediaChannelCommandList* ListItemCommands(WStringView control, WStringView item);

    HResult GetParameter(Args& a, Variant& r);
    HResult SetParameter(Args& a, Variant& r);
    HResult RegisterChatTabFreeSpace(Args& a, Variant& r);
    HResult GetListSelectedID(Args& a, Variant& r);
    HResult ChangeAddonIcon(Args& a, Variant& r);
    HResult GetSelectedContact(Args& a, Variant& r);
    HResult GetText(Args& a, Variant& r);
    HResult CreateControl(Args& a, Variant& r);
    HResult DeleteControl(Args& a, Variant& r);
    HResult SetDisposition(Args& a, Variant& r);
    HResult ClientOpenUrl(Args& a, Variant& r);
    HResult PlayMedia(Args& a, Variant& r);
    HResult OpenChatByName(Args& a, Variant& r);
    HResult OpenChat(Args& a, Variant& r);
    HResult PlaceVoiceCallByName(Args& a, Variant& r);
    HResult PlaceVoiceCall(Args& a, Variant& r);
    HResult SendToServer(Args& a, Variant& r);
    HResult ChangeBrowserData(Args& a, Variant& r);
    HResult IsTabOpen(Args& a, Variant& r);
    HResult UpdateControlData(Args& a, Variant& r);
    HResult AddAddonCommand(Args& a, Variant& r);
    HResult RemoveAddonCommand(Args& a, Variant& r);
    HResult AddControlCommand(Args& a, Variant& r);
    HResult RemoveControlCommand(Args& a, Variant& r);
    HResult AddListItemCommand(Args& a, Variant& r);
    HResult RemoveListItemCommand(Args& a, Variant& r);
    HResult GetListWidth(Args& a, Variant& r);
    HResult GetListHeight(Args& a, Variant& r);
    HResult GetViewDimention(Args& a, Variant& r);
    HResult GetControlDisposition(Args& a, Variant& r);
    HResult SetControlDisposition(Args& a, Variant& r);
    HResult GetViewOrientation(Args& a, Variant& r);
    HResult RegisterOnScreenRotationEvent(Args& a, Variant& r);
    HResult CancelScreenRotationEvent(Args& a, Variant& r);
    HResult Accepted(Args& a, Variant& r);
    HResult SetListFocusedItem(Args& a, Variant& r);
    HResult SetFocusedControl(Args& a, Variant& r);
    HResult ShowNotification(Args& a, Variant& r);

    IActionExecutor* executor_;
    IScriptServices* services_;
    CIdMapper* mapper_;
    CMCDownloader* downloader_ = nullptr;  // the one this object asked, for RemoveRequester
};
