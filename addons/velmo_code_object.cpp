// The script object's members.
#include "addons/velmo_code_object.h"

#include <algorithm>
#include <string>

#include "addon_model/clone.h"
#include "addons/action_codes.h"
#include "addons/action_executor.h"
#include "addons/cache_storage.h"
#include "addons/id_mapper.h"
#include "addons/parameter_storage.h"
#include "addons/script_objects.h"
#include "addons/script_services.h"

using addons::Args;
using addons::DispEntry;
using addons::HResult;
using addons::kInvokeMethod;
using addons::Variant;
using plat::script::kOk;
using plat::script::VarType;

namespace {

// Kind byte of commands a script adds: offered in menus.
constexpr uint8_t kScriptCommandKind = 1;

// The string helpers below return raw new objects that the caller owns. The text comes first and
// the name second, so a parameter built for an action can leave its name empty.
MediaChannelParameter* NewText(WString text, WString name = {}) {
    auto* p = new MediaChannelParameterText();
    p->name = std::move(name);
    p->text = std::move(text);
    return p;
}

MediaChannelParameter* NewInt(int32_t value) {
    auto* p = new MediaChannelParameterInt();
    p->value = value;
    return p;
}

MediaChannelParameter* NewUserInfo(uint32_t number, WString text) {
    auto* p = new MediaChannelParameterUserInfo();
    p->number = number;
    p->text = std::move(text);
    return p;
}

// Takes 64 bits so that signed values and unsigned user numbers both print unchanged: 4000000000
// stays positive and -5 keeps its sign. The digits are plain ASCII, so widening them one by one is
// enough.
WString Decimal(int64_t value) {
    std::string digits = std::to_string(value);
    return WString(digits.begin(), digits.end());
}

// Accepts digits only, with no sign or spaces; leading zeros are fine, so "007" gives 7. On
// failure value may already hold a partial result ("12x" leaves 12), so callers must test the
// return value first.
bool ParseDecimal(WStringView text, uint32_t& value) {
    // Nine digits give at most 999999999, which fits in 32 bits, so the loop below needs no
    // overflow check.
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + (c - u'0');
    }
    return true;
}

}  // namespace

// Both pointers may be null: the methods test them before use and then do nothing or give a
// default result. The mapper instance taken here is paired with the Release in the destructor.
CVelmoCodeObject::CVelmoCodeObject(IActionExecutor* executor, IScriptServices* services)
    : executor_(executor), services_(services), mapper_(CIdMapper::GetInstance()) {}

CVelmoCodeObject::~CVelmoCodeObject() {
    // A media download still under way must not report to a deleted object.
    if (downloader_) downloader_->RemoveRequester(this);
    mapper_->Release();
}

// Each row ties a script name and DISPID to argument types, a result type and a handler. Handlers
// index their arguments without checking the count, so a row's type list must cover what its
// handler reads. Overloads repeat the name and DISPID with another type list, and a shared handler
// tells them apart by a.size().
const std::vector<DispEntry<CVelmoCodeObject>>& CVelmoCodeObject::Table() {
    using V = CVelmoCodeObject;
    // Built once, on the first call, and shared by all objects of the class; the rows hold member
    // pointers and no object state.
    static const std::vector<DispEntry<V>> table = [] {
        constexpr VarType B = VarType::BStr, I = VarType::I4, L = VarType::Bool, D = VarType::Dispatch,
                          E = VarType::Empty;
        std::vector<DispEntry<V>> t = {
            {u"GetParameter", 1, kInvokeMethod, B, {B}, &V::GetParameter},
            {u"SetParameter", 2, kInvokeMethod, E, {B, B}, &V::SetParameter},
            {u"RegisterChatTabFreeSpace", 3, kInvokeMethod, E, {B, I, B, B}, &V::RegisterChatTabFreeSpace},
            {u"GetListSelectedID", 4, kInvokeMethod, E, {B, B}, &V::GetListSelectedID},
            {u"ChangeAddonIcon", 5, kInvokeMethod, E, {B}, &V::ChangeAddonIcon},
            {u"GetSelectedContact", 6, kInvokeMethod, E, {B}, &V::GetSelectedContact},
            {u"GetText", 7, kInvokeMethod, E, {B, B}, &V::GetText},
            {u"CreateControl", 8, kInvokeMethod, E, {B}, &V::CreateControl},
            {u"DeleteControl", 9, kInvokeMethod, E, {B}, &V::DeleteControl},
            {u"SetDisposition", 10, kInvokeMethod, E, {B, B}, &V::SetDisposition},
            {u"ClientOpenUrl", 11, kInvokeMethod, E, {B}, &V::ClientOpenUrl},
            {u"PlayMedia", 12, kInvokeMethod, E, {B, L}, &V::PlayMedia},
            {u"OpenChat", 13, kInvokeMethod, E, {B}, &V::OpenChatByName},
            {u"OpenChat", 13, kInvokeMethod, E, {I, B}, &V::OpenChat},
            {u"PlaceVoiceCall", 14, kInvokeMethod, E, {B}, &V::PlaceVoiceCallByName},
            {u"PlaceVoiceCall", 14, kInvokeMethod, E, {I, B}, &V::PlaceVoiceCall},
        };
        // SendToServer takes from 1 to 15 strings, so it gets one row per count, all with the same
        // DISPID and handler.
        for (size_t count = 1; count <= 15; ++count)
            t.push_back({u"SendToServer", 15, kInvokeMethod, E, std::vector<VarType>(count, B), &V::SendToServer});
        // The remaining rows form a second list because the SendToServer rows above are generated
        // by a loop and cannot stand in an initializer list.
        std::vector<DispEntry<V>> rest = {
            {u"ChangeBrowserData", 16, kInvokeMethod, E, {B, L, B}, &V::ChangeBrowserData},
            // IsTabOpen has a DISPID of its own: sharing 16 would run ChangeBrowserData for three arguments.
            {u"IsTabOpen", 43, kInvokeMethod, L, {B, B}, &V::IsTabOpen},
            {u"IsTabOpen", 43, kInvokeMethod, L, {B, B, I}, &V::IsTabOpen},
            {u"UpdateControlData", 17, kInvokeMethod, E, {B, B, B, L, B}, &V::UpdateControlData},
            {u"UpdateControlData", 17, kInvokeMethod, E, {B, B, B, L, B, B}, &V::UpdateControlData},
            {u"AddAddonCommand", 18, kInvokeMethod, E, {I, B, B}, &V::AddAddonCommand},
            {u"AddAddonCommand", 18, kInvokeMethod, E, {I, B, B, I}, &V::AddAddonCommand},
            {u"AddAddonCommand", 18, kInvokeMethod, E, {I, B, B, I, I, B}, &V::AddAddonCommand},
            {u"RemoveAddonCommand", 19, kInvokeMethod, E, {I}, &V::RemoveAddonCommand},
            {u"AddControlCommand", 20, kInvokeMethod, E, {B, I, B, B}, &V::AddControlCommand},
            {u"AddControlCommand", 20, kInvokeMethod, E, {B, I, B, B, I}, &V::AddControlCommand},
            {u"AddControlCommand", 20, kInvokeMethod, E, {B, I, B, B, I, I, B}, &V::AddControlCommand},
            {u"RemoveControlCommand", 21, kInvokeMethod, E, {B, I}, &V::RemoveControlCommand},
            {u"AddListItemCommand", 22, kInvokeMethod, E, {B, B, I, B, B}, &V::AddListItemCommand},
            {u"AddListItemCommand", 22, kInvokeMethod, E, {B, B, I, B, B, I}, &V::AddListItemCommand},
            {u"AddListItemCommand", 22, kInvokeMethod, E, {B, B, I, B, B, I, I, B}, &V::AddListItemCommand},
            {u"RemoveListItemCommand", 23, kInvokeMethod, E, {B, B, I}, &V::RemoveListItemCommand},
            {u"GetAddonViewWithToolbarWidth", 24, kInvokeMethod, I, {}, &V::GetListWidth},
            {u"GetAddonViewWithToolbarHeigth", 25, kInvokeMethod, I, {}, &V::GetListHeight},
            {u"GetAddonViewWithToolbarHeight", 25, kInvokeMethod, I, {}, &V::GetListHeight},
            {u"GetViewDimention", 26, kInvokeMethod, I, {I, I}, &V::GetViewDimention},
            {u"GetControlDisposition", 27, kInvokeMethod, D, {B}, &V::GetControlDisposition},
            {u"SetControlDisposition", 28, kInvokeMethod, E, {B, D}, &V::SetControlDisposition},
            {u"GetViewOrientation", 29, kInvokeMethod, I, {}, &V::GetViewOrientation},
            {u"RegisterOnScreenRotationEvent", 30, kInvokeMethod, E, {B}, &V::RegisterOnScreenRotationEvent},
            // Without an argument the add-on's registration is cancelled.
            {u"RegisterOnScreenRotationEvent", 30, kInvokeMethod, E, {}, &V::CancelScreenRotationEvent},
            {u"AddListItem", 31, kInvokeMethod, E, {B, B, I, B, B}, &V::Accepted},
            {u"AddListItem", 31, kInvokeMethod, E, {B, B, I, B, B, B}, &V::Accepted},
            {u"RemoveListItem", 32, kInvokeMethod, E, {B, B}, &V::Accepted},
            {u"UpdateListItemName", 33, kInvokeMethod, E, {B, B, B}, &V::Accepted},
            {u"UpdateListItemDescription", 34, kInvokeMethod, E, {B, B, B}, &V::Accepted},
            {u"UpdateListItemIcon", 35, kInvokeMethod, E, {B, B, B}, &V::Accepted},
            {u"ClearListItems", 36, kInvokeMethod, E, {B}, &V::Accepted},
            {u"ChangeListItemGroupID", 37, kInvokeMethod, E, {B, B, I}, &V::Accepted},
            {u"ClearListItemCommands", 38, kInvokeMethod, E, {B, B}, &V::Accepted},
            {u"SetListSortType", 39, kInvokeMethod, E, {B, I}, &V::Accepted},
            {u"SetListFocusedItem", 40, kInvokeMethod, E, {B, B}, &V::SetListFocusedItem},
            {u"SetFocusedControl", 41, kInvokeMethod, E, {B}, &V::SetFocusedControl},
            {u"ShowNotification", 42, kInvokeMethod, E, {B}, &V::ShowNotification},
            {u"ShowNotification", 42, kInvokeMethod, E, {B, B}, &V::ShowNotification},
        };
        t.insert(t.end(), rest.begin(), rest.end());
        return t;
    }();
    return table;
}

// Common path of the script methods that end in an action: the parameters are moved into a local
// action, which the executor runs for this object's channel. The order of the parameters is their
// meaning, since most are built without a name.
void CVelmoCodeObject::Run(uint16_t type, MediaChannelParameterList parameters) {
    MediaChannelAction action;
    action.type = type;
    action.parameters = std::move(parameters);
    if (executor_) executor_->Execute(channelId, action);
}

// Looks a name up in this channel and returns whatever kind is stored there, or null without
// services. Callers have to check the type before they cast.
MediaChannelParameter* CVelmoCodeObject::Direct(WStringView name) {
    return services_ ? services_->GetMappedParameter(channelId, name) : nullptr;
}

// Like Direct, but asks for one kind. Callers test the result for null only and then cast it, so
// kind must match the type they cast to.
MediaChannelParameter* CVelmoCodeObject::Typed(WStringView name, uint32_t kind) {
    return FindParameterOfKind(services_, channelId, name, kind);
}

// Turns a stored parameter into text. An integer gives its digits, a text gives itself, and user
// info gives number and text: number 42 with text "anna" reads "42 : anna". An unknown name or
// another kind gives an empty string, not an error.
HResult CVelmoCodeObject::GetParameter(Args& a, Variant& r) {
    WString text;
    if (auto* p = Direct(a[0].bstr)) {
        if (p->type == kParameterInt) text = Decimal(static_cast<MediaChannelParameterInt*>(p)->value);
        if (p->type == kParameterText) text = static_cast<MediaChannelParameterText*>(p)->text;
        if (p->type == kParameterUserInfo) {
            auto* user = static_cast<MediaChannelParameterUserInfo*>(p);
            text = Decimal(user->number) + u" : " + user->text;
        }
    }
    r = Variant::String(std::move(text));
    return kOk;
}

HResult CVelmoCodeObject::SetParameter(Args& a, Variant&) {
    // Script arguments come as name, value, while NewText wants the text first, hence the swapped
    // indexes. The temporary is deleted on return, so the store must not keep its address.
    std::unique_ptr<MediaChannelParameter> p(NewText(a[1].bstr, a[0].bstr));
    if (services_) services_->StoreParameter(channelId, *p);
    return kOk;
}

// The script passes names of stored parameters for the user and the actions. Both must resolve
// before anything runs; otherwise the call is ignored and still reports success.
HResult CVelmoCodeObject::RegisterChatTabFreeSpace(Args& a, Variant&) {
    auto* user = static_cast<MediaChannelParameterUserInfo*>(Typed(a[0].bstr, kParameterUserInfo));
    auto* actions = Typed(a[3].bstr, kParameterAction);
    if (!user || !actions) return kOk;
    // The action's order differs from the script's: third argument, user number, user text, second
    // argument, then the actions. The action list is cloned so that the action does not hold the
    // stored object itself.
    Run(kActionRegisterChatTabFreeSpace, {NewText(a[2].bstr), NewInt(static_cast<int32_t>(user->number)),
                                          NewText(user->text), NewInt(a[1].i4), CloneMediaChannelParameter(actions)});
    return kOk;
}

HResult CVelmoCodeObject::GetListSelectedID(Args& a, Variant&) {
    Run(kActionGetListSelectedId, {NewText(a[0].bstr), NewText(a[1].bstr)});
    return kOk;
}

HResult CVelmoCodeObject::ChangeAddonIcon(Args& a, Variant&) {
    auto* icon = Direct(a[0].bstr);
    // Direct does not filter by kind, so the type is checked here; a name that belongs to
    // something other than an icon is ignored.
    if (icon && icon->type == kParameterIcon) Run(kActionChangeAddonIcon, {CloneMediaChannelParameter(icon)});
    return kOk;
}

HResult CVelmoCodeObject::GetSelectedContact(Args& a, Variant&) {
    Run(kActionGetSelectedContact, {NewText(a[0].bstr)});
    return kOk;
}

HResult CVelmoCodeObject::GetText(Args& a, Variant&) {
    Run(kActionGetText, {NewText(a[0].bstr), NewText(a[1].bstr)});
    return kOk;
}

HResult CVelmoCodeObject::CreateControl(Args& a, Variant&) {
    Run(kActionCreateControl, {NewText(a[0].bstr)});
    return kOk;
}

HResult CVelmoCodeObject::DeleteControl(Args& a, Variant&) {
    Run(kActionDeleteControl, {NewText(a[0].bstr)});
    return kOk;
}

HResult CVelmoCodeObject::SetDisposition(Args& a, Variant&) {
    // b names a stored disposition: the action then carries it, as the action expects.
    if (auto* disposition = Typed(a[1].bstr, kParameterDisposition)) {
        Run(kActionSetDisposition, {NewText(a[0].bstr), CloneMediaChannelParameter(disposition)});
        return kOk;
    }
    // No disposition is stored under that name, so the second argument is passed on as plain text.
    Run(kActionSetDisposition, {NewText(a[0].bstr), NewText(a[1].bstr)});
    return kOk;
}

HResult CVelmoCodeObject::ClientOpenUrl(Args& a, Variant&) {
    Run(kActionClientOpenUrl, {NewText(a[0].bstr)});
    return kOk;
}

// Only queues the download; playing starts in OnDownloadComplete once the file has arrived.
// Without a downloader, services or a usable cache, the call does nothing and still returns kOk.
HResult CVelmoCodeObject::PlayMedia(Args& a, Variant&) {
    CMCDownloader* downloader = executor_ ? executor_->GetDownloader() : nullptr;
    CCacheStorage* cache = services_ ? services_->GetCacheStorage() : nullptr;
    if (!downloader || !cache || !cache->IsUsable()) return kOk;
    auto request = std::make_unique<DownloadRequest>();
    // The cache file name is derived from both the channel and the URL.
    request->localPath = cache->GetFolder() + CCacheStorage::GetFileName(channelId, a[0].bstr);
    request->url = a[0].bstr;
    // A plain pointer back to this object, which is why the destructor withdraws it from the
    // downloader.
    request->requester = this;
    request->channelId = channelId;
    // The request carries the script's boolean flag in fileName; OnDownloadComplete compares it
    // with the same "true" text, so the two places must change together.
    request->fileName = a[1].boolean ? u"true" : u"false";
    request->attemptsLeft = 3;
    // Remembered before the request is queued, so that the destructor knows where to withdraw it.
    downloader_ = downloader;
    downloader->Enqueue(std::move(request));
    downloader->StartIfIdle();
    return kOk;
}

void CVelmoCodeObject::OnDownloadComplete(std::unique_ptr<DownloadRequest> request, bool success) {
    // Only a file that arrived is played: a failed download must not play an older file of that name.
    if (!success || !executor_) return;
    MediaChannelAction action;
    action.type = kActionPlayMedia;
    // The flag goes back from text to 1 or 0. The URL serves as both the text and the name of the
    // second parameter.
    action.parameters = {NewInt(request->fileName == u"true" ? 1 : 0), NewText(request->url, request->url)};
    // The channel comes from the request, so the action runs for the channel that asked for the
    // download.
    executor_->Execute(request->channelId, action);
}

// The one-argument form names a stored user; its number and text are copied into a new parameter.
// If no such user is stored, no chat is opened.
HResult CVelmoCodeObject::OpenChatByName(Args& a, Variant&) {
    if (auto* user = static_cast<MediaChannelParameterUserInfo*>(Typed(a[0].bstr, kParameterUserInfo)))
        Run(kActionOpenChat, {NewUserInfo(user->number, user->text)});
    return kOk;
}

HResult CVelmoCodeObject::OpenChat(Args& a, Variant&) {
    // The number arrives as a signed script integer and is reinterpreted as unsigned, so -1
    // becomes 4294967295.
    Run(kActionOpenChat, {NewUserInfo(static_cast<uint32_t>(a[0].i4), a[1].bstr)});
    return kOk;
}

HResult CVelmoCodeObject::PlaceVoiceCallByName(Args& a, Variant&) {
    if (auto* user = static_cast<MediaChannelParameterUserInfo*>(Typed(a[0].bstr, kParameterUserInfo)))
        Run(kActionPlaceVoiceCall, {NewUserInfo(user->number, user->text)});
    return kOk;
}

HResult CVelmoCodeObject::PlaceVoiceCall(Args& a, Variant&) {
    Run(kActionPlaceVoiceCall, {NewUserInfo(static_cast<uint32_t>(a[0].i4), a[1].bstr)});
    return kOk;
}

HResult CVelmoCodeObject::SendToServer(Args& a, Variant&) {
    MediaChannelParameterList texts;
    // Each argument becomes one unnamed text, in the order the script gave them.
    for (const Variant& v : a) texts.push_back(NewText(v.bstr));
    Run(kActionSendToServer, std::move(texts));
    return kOk;
}

HResult CVelmoCodeObject::ChangeBrowserData(Args& a, Variant&) {
    Run(kActionChangeBrowserData, {NewText(a[0].bstr), NewInt(a[1].boolean ? 1 : 0), NewText(a[2].bstr)});
    return kOk;
}

// The first argument picks the kind of tab. "addon" takes a decimal id in text form; "chat" takes
// either the name of a stored user or, with three arguments, the user's text and number directly.
// Any other combination answers false.
HResult CVelmoCodeObject::IsTabOpen(Args& a, Variant& r) {
    bool open = false;
    if (services_ && addons::SameNameNoCase(a[0].bstr, u"addon") && a.size() == 2) {
        uint32_t id = 0;
        // ParseDecimal must come first, as id is meaningful only when it succeeds. Ids end at
        // 65535, so "65536" answers false without asking the services.
        open = ParseDecimal(a[1].bstr, id) && id <= 0xFFFF && services_->IsAddonTabOpen(id);
    } else if (services_ && addons::SameNameNoCase(a[0].bstr, u"chat")) {
        if (a.size() == 3) {
            open = services_->IsChatTabOpen(a[1].bstr, static_cast<uint32_t>(a[2].i4));
        } else if (auto* user = static_cast<MediaChannelParameterUserInfo*>(Typed(a[1].bstr, kParameterUserInfo))) {
            open = services_->IsChatTabOpen(user->text, user->number);
        }
    }
    r = Variant::Bool(open);
    return kOk;
}

// Makes a variant of a stored control: the first argument names the source, the second the
// parameter to store the result under, the third the new control's name. The fourth tells whether
// it is visible, the fifth is the container number, and the sixth names the chat user.
HResult CVelmoCodeObject::UpdateControlData(Args& a, Variant&) {
    auto* source = Direct(a[0].bstr);
    if (!source || source->type != kParameterControl || !services_) return kOk;
    // All changes are made on a clone held by a unique_ptr, so each early return below frees it
    // and leaves the stored parameters as they were.
    std::unique_ptr<MediaChannelControl> clone(
        CloneMediaChannelControl(static_cast<MediaChannelParameterControl*>(source)->control));
    if (!clone) return kOk;
    clone->name = a[2].bstr;
    // The script says whether the control is shown, while the disposition stores whether it is
    // hidden.
    clone->disposition.hidden = !a[3].boolean;
    if (clone->type == kControlImage) {
        auto* image = static_cast<MediaChannelControlImage*>(clone.get());
        WString generated;
        // If the mapper has a generated name for the image's parameter, the clone refers to it by
        // that name; otherwise the name stays as it is.
        if (image->parameter && mapper_->GetGenerated(image->parameter->name, generated))
            image->parameter->name = generated;
    }
    uint32_t container = 0;
    if (!ParseDecimal(a[4].bstr, container)) return kOk;
    auto& disposition = clone->disposition;
    if (container == kContainerAddon) {
        auto* record = new ChannelContainerInfo();
        record->channelId = channelId;
        // The clone owns its container record, so the old one is deleted before its pointer is
        // replaced.
        delete disposition.container.record;
        disposition.container.record = record;
    } else if (container == kContainerChat && a.size() == 6) {
        auto* user = Direct(a[5].bstr);
        // A chat container needs a user. Leaving here drops the clone, so nothing is stored.
        if (!user || user->type != kParameterUserInfo) return kOk;
        auto* info = static_cast<MediaChannelParameterUserInfo*>(user);
        auto* record = new ChatContainerInfo();
        record->parameter = NewText(info->text);
        record->number = static_cast<uint16_t>(info->number);
        delete disposition.container.record;
        disposition.container.record = record;
    } else {
        return kOk;
    }
    // Target and container kind are set together, after the record has been replaced, because the
    // kind tells which record type the pointer leads to.
    disposition.target = container;
    disposition.container.kind = container;
    MediaChannelParameterControl parameter;
    parameter.name = a[1].bstr;
    // release() hands the clone over to the parameter; from here on the unique_ptr no longer
    // deletes it.
    parameter.control = clone.release();
    services_->StoreParameter(channelId, parameter);
    return kOk;
}

// Builds a command from a stored action list. It returns null when no action list has that name,
// and callers then add nothing. The caller owns the result until it puts it into a command list.
MediaChannelCommand* CVelmoCodeObject::MakeCommand(int32_t scriptId, const WString& name, const WString& actions,
                                                   int32_t s) {
    auto* list = static_cast<MediaChannelParameterAction*>(Typed(actions, kParameterAction));
    if (!list) return nullptr;
    auto* command = new MediaChannelCommand();
    command->id = 0;
    command->name = name;
    command->kind = kScriptCommandKind;
    // The script's own number is what RemoveCommands later compares; id stays 0 for these
    // commands.
    command->scriptId = scriptId;
    command->enabled = s;
    // The command gets its own copy of the actions, separate from the list stored under the name.
    CopyActionList(list->actions, command->actions);
    return command;
}

// Removes every command with the given script number and tells whether there was one. With numbers
// 7, 3, 7, 5 and 7 to remove, the list becomes 3, 5. Null entries are kept.
bool CVelmoCodeObject::RemoveCommands(MediaChannelCommandList& commands, int32_t scriptId) {
    // A partition keeps all pointers valid, with the ones to remove at the end. std::remove_if
    // would leave unspecified values there, and deleting them could free a kept command or miss a
    // removed one. The stable form also keeps the remaining commands in order.
    auto split = std::stable_partition(commands.begin(), commands.end(),
                                       [&](MediaChannelCommand* c) { return !c || c->scriptId != scriptId; });
    bool removed = split != commands.end();
    // erase only drops the pointers, so the commands must be deleted before it. The result is read
    // earlier still, because erase invalidates split.
    DeletePointerRange(split, commands.end());
    commands.erase(split, commands.end());
    return removed;
}

// Adds to the channel's content itself. There is no check for a number already in use: adding 7
// twice gives two commands, and one RemoveAddonCommand call takes out both.
HResult CVelmoCodeObject::AddAddonCommand(Args& a, Variant&) {
    MediaChannelDataInfo* content = services_ ? services_->FindChannelContent(channelId) : nullptr;
    if (!content) return kOk;
    if (auto* command = MakeCommand(a[0].i4, a[1].bstr, a[2].bstr, a.size() > 3 ? a[3].i4 : 0)) {
        content->commands.push_back(command);
        // Set only when a command was really added, so an unknown action list leaves the flag
        // alone.
        commandsChanged = true;
    }
    return kOk;
}

HResult CVelmoCodeObject::RemoveAddonCommand(Args& a, Variant&) {
    MediaChannelDataInfo* content = services_ ? services_->FindChannelContent(channelId) : nullptr;
    if (content && RemoveCommands(content->commands, a[0].i4)) commandsChanged = true;
    return kOk;
}

HResult CVelmoCodeObject::AddControlCommand(Args& a, Variant&) {
    MediaChannelControl* control = services_ ? services_->FindControlDescription(channelId, a[0].bstr) : nullptr;
    // Null covers both an unknown control and one that has no command list; the command is made
    // only after this check, so none is left without an owner.
    MediaChannelCommandList* commands = control ? control->GetCommands() : nullptr;
    if (!commands) return kOk;
    if (auto* command = MakeCommand(a[1].i4, a[2].bstr, a[3].bstr, a.size() > 4 ? a[4].i4 : 0)) {
        commands->push_back(command);
        commandsChanged = true;
    }
    return kOk;
}

HResult CVelmoCodeObject::RemoveControlCommand(Args& a, Variant&) {
    MediaChannelControl* control = services_ ? services_->FindControlDescription(channelId, a[0].bstr) : nullptr;
    MediaChannelCommandList* commands = control ? control->GetCommands() : nullptr;
    if (!commands) return kOk;
    RemoveCommands(*commands, a[1].i4);
    commandsChanged = true;
    return kOk;
}

// An item is named by its id, the last of its parameters, in every list kind.
MediaChannelCommandList* CVelmoCodeObject::ListItemCommands(WStringView controlName, WStringView item) {
    MediaChannelControl* control = services_ ? services_->FindControlDescription(channelId, controlName) : nullptr;
    if (!control) return nullptr;
    // A generic lambda, because the three list kinds hold different item types that share
    // IBaseListItem. The first item whose resolved text equals the id wins, and null entries are
    // skipped.
    const auto find = [&](const auto& items) -> MediaChannelCommandList* {
        for (IBaseListItem* entry : items)
            if (entry && ResolveParameterText(services_, channelId, entry->GetLastParameter()) == item)
                return entry->GetCommands();
        return nullptr;
    };
    // The type field decides the cast, so each case must name the class that belongs to its
    // constant. Other controls have no items and give null, which makes the callers do nothing.
    switch (control->type) {
    case kControlList: return find(static_cast<MediaChannelControlList*>(control)->items);
    case kControlIconList: return find(static_cast<MediaChannelControlIconList*>(control)->items);
    case kControlIconListEx: return find(static_cast<MediaChannelControlIconListEx*>(control)->items);
    default: return nullptr;
    }
}

// Finds the item first and makes the command after, so that a missing item costs no allocation.
// The pointer leads into the live control, so the push changes that item directly.
HResult CVelmoCodeObject::AddListItemCommand(Args& a, Variant&) {
    MediaChannelCommandList* commands = ListItemCommands(a[0].bstr, a[1].bstr);
    if (!commands) return kOk;
    if (auto* command = MakeCommand(a[2].i4, a[3].bstr, a[4].bstr, a.size() > 5 ? a[5].i4 : 0)) {
        commands->push_back(command);
        commandsChanged = true;
    }
    return kOk;
}

HResult CVelmoCodeObject::RemoveListItemCommand(Args& a, Variant&) {
    MediaChannelCommandList* commands = ListItemCommands(a[0].bstr, a[1].bstr);
    if (!commands) return kOk;
    RemoveCommands(*commands, a[2].i4);
    commandsChanged = true;
    return kOk;
}

HResult CVelmoCodeObject::GetListWidth(Args&, Variant& r) {
    ScreenArea area = services_ ? services_->GetListArea() : ScreenArea{};
    r = Variant::Int(area.right - area.left);
    return kOk;
}

HResult CVelmoCodeObject::GetListHeight(Args&, Variant& r) {
    ScreenArea area = services_ ? services_->GetListArea() : ScreenArea{};
    r = Variant::Int(area.bottom - area.top);
    return kOk;
}

// The first argument picks the area, 2 for chat and 3 for list; the second picks the side, 3 for
// width and 2 for height. So (3, 2) gives the list's height. Other values give 0.
HResult CVelmoCodeObject::GetViewDimention(Args& a, Variant& r) {
    int32_t value = 0;
    if (services_ && (a[0].i4 == 2 || a[0].i4 == 3)) {
        ScreenArea area = a[0].i4 == 2 ? services_->GetChatArea() : services_->GetListArea();
        if (a[1].i4 == 3) value = area.right - area.left;
        if (a[1].i4 == 2) value = area.bottom - area.top;
    }
    r = Variant::Int(value);
    return kOk;
}

HResult CVelmoCodeObject::GetControlDisposition(Args& a, Variant& r) {
    // Set first, so that every early return below hands the script a null object.
    r = Variant::Object(nullptr);
    MediaChannelControl* control = services_ ? services_->FindControlDescription(channelId, a[0].bstr) : nullptr;
    if (!control) return kOk;
    const auto& layout = control->disposition.layout;
    // Only an absolute layout can be shown to the script. The kind must be checked before the cast
    // further down, as the record's real type depends on it.
    if (layout.kind != kLayoutAbsolute || !layout.record) return kOk;
    auto disposition = std::make_shared<CJScriptDisposition>();
    disposition->Load(*static_cast<const AbsoluteLayoutStructure*>(layout.record), control->disposition.hidden);
    r = Variant::Object(std::move(disposition));
    return kOk;
}

HResult CVelmoCodeObject::SetControlDisposition(Args& a, Variant&) {
    MediaChannelControl* control = services_ ? services_->FindControlDescription(channelId, a[0].bstr) : nullptr;
    // Gives null for an empty argument or any other kind of script object, and the call is then
    // ignored.
    auto* source = dynamic_cast<CJScriptDisposition*>(a[1].dispatch.get());
    if (!control || !source) return kOk;
    ControlDisposition working = control->disposition;  // a deep copy
    // Store writes into an absolute layout record, so any other layout in the working copy is
    // replaced by a fresh one. Deleting the old record is right because the copy is deep and the
    // control still has its own.
    if (working.layout.kind != kLayoutAbsolute || !working.layout.record) {
        delete working.layout.record;
        working.layout.kind = kLayoutAbsolute;
        working.layout.record = new AbsoluteLayoutStructure();
    }
    source->Store(*static_cast<AbsoluteLayoutStructure*>(working.layout.record), working.hidden);
    // The control itself has not been touched so far; the finished copy goes to the services,
    // which apply it.
    services_->SetControlDisposition(channelId, a[0].bstr, working);
    return kOk;
}

HResult CVelmoCodeObject::GetViewOrientation(Args&, Variant& r) {
    int32_t width = services_ ? services_->GetScreenWidth() : 0;
    int32_t height = services_ ? services_->GetScreenHeight() : 0;
    // Gives 1 for portrait, 0 for landscape and 2 for a square: 480 by 800 gives 1, 800 by 480
    // gives 0. Without services both sides are 0, so the answer is 2.
    r = Variant::Int(width < height ? 1 : width > height ? 0 : 2);
    return kOk;
}

HResult CVelmoCodeObject::RegisterOnScreenRotationEvent(Args& a, Variant&) {
    auto* list = static_cast<MediaChannelParameterAction*>(Typed(a[0].bstr, kParameterAction));
    // An unknown name leaves an earlier registration in place; only the form without an argument
    // removes it.
    if (list && executor_) executor_->SetScreenChangeActions(channelId, list->actions);
    return kOk;
}

HResult CVelmoCodeObject::CancelScreenRotationEvent(Args&, Variant&) {
    if (executor_) executor_->RemoveScreenChangeActions(channelId);
    return kOk;
}

// Shared by the table's list item methods that only report success: a script may call them, and
// the lists stay as they are.
HResult CVelmoCodeObject::Accepted(Args&, Variant&) { return kOk; }

HResult CVelmoCodeObject::SetListFocusedItem(Args& a, Variant&) {
    if (services_) services_->SetListFocusedItem(channelId, a[0].bstr, a[1].bstr);
    return kOk;
}

HResult CVelmoCodeObject::SetFocusedControl(Args& a, Variant&) {
    if (services_) services_->SetFocusedControl(channelId, a[0].bstr);
    return kOk;
}

HResult CVelmoCodeObject::ShowNotification(Args& a, Variant&) {
    // The one-argument form passes an empty second string.
    if (services_) services_->ShowInformation(WithFullStop(a[0].bstr), a.size() > 1 ? a[1].bstr : WString());
    return kOk;
}
