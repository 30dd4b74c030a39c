// The add-on command executor.
#include "addons/command_executor.h"

#include <algorithm>
#include <string>

#include "addon_model/clone.h"
#include "addons/action_codes.h"
#include "addons/cache_storage.h"
#include "addons/id_mapper.h"
#include "foundation/file.h"

namespace {

// Depth of user-started command runs on this thread; a script inside one does not count.
thread_local int t_userStarted = 0;

// Sets the thread's depth for one block and puts the old value back on any way out, so scopes
// nest: a user command at depth 1 that runs a script drops to 0 and is at 1 again afterwards.
struct UserScope {
    explicit UserScope(int depth) : saved(t_userStarted) { t_userStarted = depth; }
    ~UserScope() { t_userStarted = saved; }
    int saved;
};

// Accepts null, which fails every check. Slots can be null after Resolve, and the casts in TextOf
// and IntOf are only valid once this has confirmed the kind.
bool Is(const MediaChannelParameter* p, uint32_t kind) { return p && p->type == kind; }

const WString& TextOf(const MediaChannelParameter* p) { return static_cast<const MediaChannelParameterText*>(p)->text; }

int32_t IntOf(const MediaChannelParameter* p) { return static_cast<const MediaChannelParameterInt*>(p)->value; }

// Accepts the kind as a number or as decimal text. On false, kind may already hold part of the
// text ("12x" leaves 12), so callers must not use it then.
bool ParseKind(const MediaChannelParameter* p, uint32_t& kind) {
    if (Is(p, kParameterInt)) {
        kind = static_cast<uint32_t>(IntOf(p));
        return true;
    }
    if (!Is(p, kParameterText)) return false;
    const WString& text = TextOf(p);
    // Nine digits at most keep the sum within 32 bits: 999999999 fits, while ten digits could
    // overflow.
    if (text.empty() || text.size() > 9) return false;
    kind = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        kind = kind * 10 + (c - u'0');
    }
    return true;
}

// Chat order: descending by (service kind, contact).
bool ComesBefore(uint32_t kindA, const WString& a, uint32_t kindB, const WString& b) {
    // A strict order, false for equal chats: (2, "a") comes before (1, "z"), and (1, "b") before
    // (1, "a"). The insertions below search with it for their place.
    return kindA > kindB || (kindA == kindB && a > b);
}

}  // namespace

// The list holds plain pointers, so whoever keeps a subscriber's actions beyond its removal needs
// copies of them.
CCommandExecutor::Subscriber::~Subscriber() { DeletePointerRange(actions); }

CCommandExecutor::CCommandExecutor(IExecutorServices* services, CMCDownloader* downloader)
    : services_(services), downloader_(downloader), mapper_(CIdMapper::GetInstance()) {}

CCommandExecutor::~CCommandExecutor() { mapper_->Release(); }

// The depth is per thread, so it is above zero only inside ExecuteUserActions on the calling
// thread and outside any script started there.
bool CCommandExecutor::UserStarted() const { return t_userStarted > 0; }

// All copies are made before the first action runs, so an action that changes or frees the source
// list does not disturb the loop. Null entries are skipped.
void CCommandExecutor::ExecuteActions(uint32_t channelId, const MediaChannelActionList& actions) {
    MediaChannelActionList copies;
    CopyActionList(actions, copies);
    for (MediaChannelAction* action : copies)
        if (action) Execute(channelId, *action);
    DeletePointerRange(copies);
}

// Raises the depth for the whole run, which spares the confirmations in Perform. Adding to the
// depth rather than setting it to 1 keeps nested user runs counted.
void CCommandExecutor::ExecuteUserActions(uint32_t channelId, const MediaChannelActionList& actions) {
    UserScope scope(t_userStarted + 1);
    ExecuteActions(channelId, actions);
}

// Takes the parameter over and returns its replacement, which the caller then owns; the result may
// be null. A reference to "a", where "a" refers to "b" and "b" back to "a", follows a and b, meets
// a again and gives null.
MediaChannelParameter* CCommandExecutor::Resolve(uint32_t channelId, MediaChannelParameter* parameter) {
    // Replaces references by copies of what they name, following chains; a chain that comes back
    // to a name already followed, or grows too long, resolves to nothing.
    std::vector<WString> followed;
    while (Is(parameter, kParameterReference)) {
        // The name is copied out first because the parameter that holds it is deleted on the next
        // line.
        WString target = static_cast<MediaChannelParameterReference*>(parameter)->text;
        delete parameter;
        parameter = nullptr;
        if (std::find(followed.begin(), followed.end(), target) != followed.end() ||
            followed.size() >= static_cast<size_t>(kMaxReferenceChain))
            return nullptr;
        followed.push_back(target);
        MediaChannelParameter* found = services_->GetMappedParameter(channelId, target);
        // A clone is needed because the loop deletes what it replaces, and the stored parameter
        // must outlive this action.
        parameter = found ? CloneMediaChannelParameter(found) : nullptr;
    }
    if (Is(parameter, kParameterArgument)) {
        auto* argument = static_cast<MediaChannelParameterArgument*>(parameter);
        // An argument owns its nested parameter, so the result goes back into the same place; it
        // becomes null when a nested reference names nothing.
        argument->nested = Resolve(channelId, argument->nested);
    }
    return parameter;
}

// The subscription is checked for every single action, so when one action ends the add-on's
// subscription, the rest of the list does nothing.
void CCommandExecutor::Execute(uint32_t channelId, const MediaChannelAction& action) {
    // Nothing runs for an add-on that is gone or not subscribed.
    if (!services_ || !services_->IsSubscribed(channelId)) return;
    // Resolve deletes the parameters it replaces, so it works on this copy and not on the caller's
    // action. A slot that resolves to null stays in the list, which keeps the positions and counts
    // that Perform checks.
    MediaChannelAction copy(action);
    for (auto*& parameter : copy.parameters)
        if (parameter) parameter = Resolve(channelId, parameter);
    Perform(channelId, copy);
}

// Reads a contact in either of two forms: one user info parameter, or a text with the contact
// followed by its kind. The outputs count only when it returns true.
bool CCommandExecutor::ContactOf(const MediaChannelParameterList& p, uint32_t& kind, WString& contact) {
    if (p.size() == 1 && Is(p[0], kParameterUserInfo)) {
        auto* user = static_cast<MediaChannelParameterUserInfo*>(p[0]);
        kind = user->number;
        contact = user->text;
        return true;
    }
    if (p.size() == 2 && Is(p[0], kParameterText) && ParseKind(p[1], kind)) {
        contact = TextOf(p[0]);
        return true;
    }
    return false;
}

// Stores the contact as a parameter under the given name, so later actions of the add-on can refer
// to it by that name.
void CCommandExecutor::StoreUserInfo(uint32_t channelId, const WString& name, uint32_t kind, const WString& contact) {
    MediaChannelParameterUserInfo user;
    user.name = name;
    user.number = kind;
    user.text = contact;
    services_->StoreParameter(channelId, user);
}

// Expects parameters already resolved by Execute. Each case checks count and kinds before it
// casts, so an action with a missing, null or wrong parameter does nothing instead of reading the
// wrong type.
void CCommandExecutor::Perform(uint32_t channelId, MediaChannelAction& action) {
    auto& p = action.parameters;
    // True only for exactly this many parameters, all of them text; a null slot fails. Cases that
    // pass it may call TextOf on each slot.
    auto texts = [&](size_t count) {
        if (p.size() != count) return false;
        for (auto* parameter : p)
            if (!Is(parameter, kParameterText)) return false;
        return true;
    };
    switch (action.type) {
    case kActionSendToServer: {
        // SendMediaChannel takes its list over while the action still frees its own parameters, so
        // the list sent must be a copy.
        MediaChannelParameterList copies;
        CopyParameterList(p, copies);
        // Slots whose reference named nothing are left out; an empty list sends nothing.
        std::erase(copies, nullptr);
        if (copies.empty()) return;
        for (auto* parameter : copies) {
            // The mapper gives back the name the server knows the parameter by; a name without a
            // mapping is sent as it is.
            WString original;
            if (parameter && mapper_->GetOriginal(parameter->name, original)) parameter->name = original;
        }
        services_->SendMediaChannel(channelId, std::move(copies));
        return;
    }
    case kActionClientOpenUrl: {
        if (!texts(1)) return;
        const WString& url = TextOf(p[0]);
        if (!UserStarted() &&
            !services_->Confirm(u"The add-on \"" + services_->GetAddonName(channelId) + u"\" wants to open " + url))
            return;
        services_->OpenUrlInBrowser(url);
        return;
    }
    case kActionNotifyServerKind2:
    case kActionNotifyServerKind3: {
        // Unlike the send above, the notification goes out even when no parameter is left.
        MediaChannelParameterList copies;
        CopyParameterList(p, copies);
        std::erase(copies, nullptr);
        services_->SendClientNotification(channelId, action.type, std::move(copies));
        return;
    }
    case kActionSetDisposition:
        // The first parameter names the control, the second carries its new disposition.
        if (p.size() == 2 && Is(p[0], kParameterText) && Is(p[1], kParameterDisposition))
            services_->SetControlDisposition(channelId, TextOf(p[0]),
                                             static_cast<MediaChannelParameterDisposition*>(p[1])->disposition);
        return;
    case kActionOpenChat:
    case kActionPlaceVoiceCall: {
        uint32_t kind = 0;
        WString contact;
        // Both actions read the contact alike, but only the call asks the user, and only when no
        // user command started it.
        if (!ContactOf(p, kind, contact)) return;
        if (action.type == kActionOpenChat) {
            services_->OpenChat(contact, kind);
            return;
        }
        if (!UserStarted() &&
            !services_->Confirm(u"The add-on \"" + services_->GetAddonName(channelId) + u"\" wants to call " + contact))
            return;
        services_->PlaceCall(contact, kind);
        return;
    }
    case kActionPlayMedia: {
        // The first parameter is the loop value passed to the player, the second is the media. Its
        // name, not its text, selects the cached file.
        if (p.size() != 2 || !Is(p[0], kParameterInt) || !Is(p[1], kParameterText)) return;
        CCacheStorage* cache = services_->GetCacheStorage();
        if (!cache || !cache->IsUsable()) return;
        // The media is named by the name the server gave the parameter.
        WString name = p[1]->name;
        WString original;
        if (mapper_->GetOriginal(name, original)) name = original;
        // GetFilePath cuts the channel id to 16 bits, and the cast below does the same, so the
        // temporary copy shares the cached file's base name: channel 0x12345 gives a name starting
        // with "mc2345mcp" in both folders.
        WString source = cache->GetFilePath(channelId, name);
        WString target =
            cache->GetTempFolder() + CCacheStorage::GetFileName(static_cast<uint16_t>(channelId), name) + u".mp3";
        uint32_t size = 0;
        auto bytes = ReadWholeFile(source, size);
        // Playback starts only after the whole file was read and its .mp3 copy written; a failure
        // of either ends the action silently.
        if (!bytes || WriteToFile(target, bytes.get(), size, false) != LIB_OK) return;
        services_->PlaySoundFile(target, IntOf(p[0]));
        return;
    }
    case kActionGetSelectedContact: {
        uint32_t kind = 0;
        WString name;
        // The selected contact is stored under the name given in the action's only parameter;
        // without a selection nothing is stored, and an earlier value stays.
        if (texts(1) && services_->GetSelectedBuddy(kind, name)) StoreUserInfo(channelId, TextOf(p[0]), kind, name);
        return;
    }
    case kActionGetText: {
        WString text;
        // The first text names the edit control, the second the parameter that receives its
        // content.
        if (!texts(2) || !services_->GetEditText(channelId, TextOf(p[0]), text)) return;
        MediaChannelParameterText result;
        result.name = TextOf(p[1]);
        result.text = text;
        services_->StoreParameter(channelId, result);
        return;
    }
    case kActionRunScript:
        // Each parameter is a script of its own, run in order; one that is empty or a lone
        // semicolon is passed over without stopping the rest.
        for (auto* parameter : p) {
            WString text = ResolveParameterText(services_, channelId, parameter);
            if (text.empty() || text == u";") continue;
            // What a script asks for is never taken as the user's own choice.
            UserScope scope(0);
            (void)services_->RunScript(channelId, text);  // a script that fails reports itself
        }
        return;
    case kActionGetListSelectedId: {
        if (!texts(2)) return;
        // The service hands over a copy, so it can be renamed here to the result name and is freed
        // when the case ends.
        std::unique_ptr<MediaChannelParameter> id(services_->GetSelectedItemId(channelId, TextOf(p[0])));
        if (!id) return;
        id->name = TextOf(p[1]);
        services_->StoreParameter(channelId, *id);
        return;
    }
    case kActionChangeAddonIcon:
        for (auto* parameter : p)
            if (Is(parameter, kParameterIcon))
                services_->OnCacheFileReady(channelId, static_cast<MediaChannelParameterIcon*>(parameter)->firstNumber,
                                            parameter->name);
        return;
    case kActionCreateControl: {
        if (p.size() != 1) return;
        // The control comes either directly or as a text naming a stored one. Only this local
        // pointer is redirected, so the action still frees its own parameter, and a search that
        // finds nothing fails the check below.
        MediaChannelParameter* control = p[0];
        if (Is(control, kParameterText))
            control = FindParameterOfKind(services_, channelId, TextOf(control), kParameterControl);
        if (Is(control, kParameterControl))
            services_->CreateControl(channelId, *static_cast<MediaChannelParameterControl*>(control));
        return;
    }
    case kActionDeleteControl:
        if (texts(1)) services_->DeleteControl(channelId, TextOf(p[0]));
        return;
    case kActionRegisterChatOpen: {
        if (p.size() != 2 || !Is(p[0], kParameterText) || !Is(p[1], kParameterAction)) return;
        auto subscriber = std::make_unique<Subscriber>();
        subscriber->channelId = channelId;
        subscriber->resultName = TextOf(p[0]);
        // The copy outlives this action. References inside these nested actions are not resolved
        // yet; that happens when they run, so they see the values stored at that time.
        CopyActionList(static_cast<MediaChannelParameterAction*>(p[1])->actions, subscriber->actions);
        std::lock_guard<std::recursive_mutex> guard(lock_);
        chatOpen_.push_back(std::move(subscriber));
        return;
    }
    case kActionGetChatOccupiedPercent: {
        uint32_t kind = 0;
        // The parameters are the contact, its service kind and the name for the result.
        if (p.size() != 3 || !Is(p[0], kParameterText) || !ParseKind(p[1], kind) || !Is(p[2], kParameterText)) return;
        // -1 stands for a chat that is not open, and then nothing is stored. An open chat without
        // a report yet gives 0.
        int32_t percent = -1;
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            for (const ChatState& state : chatStates_)
                if (state.serviceKind == kind && state.contact == TextOf(p[0])) percent = state.percent;
        }
        if (percent < 0) return;
        MediaChannelParameterInt result;
        result.name = TextOf(p[2]);
        result.value = percent;
        services_->StoreParameter(channelId, result);
        return;
    }
    case kActionRegisterChatTabFreeSpace: {
        // The parameters are the result name, the service kind, the contact, the free space
        // threshold and the actions to run.
        if (p.size() != 5 || !Is(p[0], kParameterText) || !Is(p[1], kParameterInt) || !Is(p[2], kParameterText) ||
            !Is(p[3], kParameterInt) || !Is(p[4], kParameterAction))
            return;
        auto subscriber = std::make_unique<Subscriber>();
        subscriber->serial = ++serial_;
        subscriber->channelId = channelId;
        subscriber->resultName = TextOf(p[0]);
        subscriber->serviceKind = static_cast<uint32_t>(IntOf(p[1]));
        subscriber->contact = TextOf(p[2]);
        // Only the low eight bits are kept, so 300 becomes 44.
        subscriber->threshold = static_cast<uint8_t>(IntOf(p[3]) & 0xFF);
        CopyActionList(static_cast<MediaChannelParameterAction*>(p[4])->actions, subscriber->actions);
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // Finds the first entry that does not come before the new one. Subscribers of one chat
        // thus stay together, with the newest in front.
        auto at = std::find_if(freeSpace_.begin(), freeSpace_.end(), [&](const auto& s) {
            return !ComesBefore(s->serviceKind, s->contact, subscriber->serviceKind, subscriber->contact);
        });
        freeSpace_.insert(at, std::move(subscriber));
        return;
    }
    case kActionChangeBrowserData:
        if (p.size() == 3 && Is(p[0], kParameterText) && Is(p[1], kParameterInt) && Is(p[2], kParameterText))
            services_->ChangeBrowserData(channelId, TextOf(p[0]), IntOf(p[1]) != 0, TextOf(p[2]));
        return;
    default: return;  // codes without an action
    }
}

void CCommandExecutor::SetScreenChangeActions(uint32_t channelId, const MediaChannelActionList& actions) {
    // The copy is built before the old entry is removed, so a caller may pass a list that belongs
    // to the entry being replaced.
    auto subscriber = std::make_unique<Subscriber>();
    subscriber->channelId = channelId;
    CopyActionList(actions, subscriber->actions);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Leaves one entry per channel. The call locks again on the same thread, which works because
    // the mutex is recursive.
    RemoveScreenChangeActions(channelId);
    screenChange_.push_back(std::move(subscriber));
}

void CCommandExecutor::RemoveScreenChangeActions(uint32_t channelId) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::erase_if(screenChange_, [&](const auto& s) { return s->channelId == channelId; });
}

// Removes the channel from all three subscription lists. The chat states stay, since they belong
// to the chats and serve other add-ons too.
void CCommandExecutor::DropChannel(uint32_t channelId) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    chatOpen_.remove_if([&](const auto& s) { return s->channelId == channelId; });
    freeSpace_.remove_if([&](const auto& s) { return s->channelId == channelId; });
    RemoveScreenChangeActions(channelId);
}

void CCommandExecutor::RunSubscriber(uint32_t channelId, const WString& resultName, uint32_t kind,
                                     const WString& contact, const MediaChannelActionList& actions) {
    // An earlier subscriber's actions may have ended this add-on's subscription after the snapshot
    // was taken; without this check its result would still be stored.
    if (!services_->IsSubscribed(channelId)) return;
    // Stored before the actions run, because their references to the result name are resolved only
    // then.
    StoreUserInfo(channelId, resultName, kind, contact);
    ExecuteActions(channelId, actions);
}

void CCommandExecutor::OnScreenChange() {
    // A snapshot: the actions may change the subscriptions while they run.
    std::vector<std::pair<uint32_t, MediaChannelActionList>> due;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        for (const auto& s : screenChange_) {
            MediaChannelActionList copies;
            CopyActionList(s->actions, copies);
            due.emplace_back(s->channelId, std::move(copies));
        }
    }
    // The lock is released by now, so the actions can register or remove subscriptions. The copies
    // belong to this function and are freed after each run.
    for (auto& [channelId, actions] : due) {
        ExecuteActions(channelId, actions);
        DeletePointerRange(actions);
    }
}

// Updates the chat states and picks the subscribers under the lock, then runs copies of their
// actions without it, so those actions may change the lists or cause further events.
void CCommandExecutor::OnChatEvent(const ChatEvent& event) {
    // Has no destructor that frees the actions, so each branch deletes them after the run.
    struct Due {
        uint32_t channelId;
        WString resultName;
        MediaChannelActionList actions;
        uint64_t serial;
    };
    std::vector<Due> due;
    auto snapshot = [&](Subscriber& s) {
        Due d{s.channelId, s.resultName, {}, s.serial};
        CopyActionList(s.actions, d.actions);
        due.push_back(std::move(d));
    };
    switch (event.event) {
    case ChatEvent::kOpened: {
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            auto at = std::find_if(chatStates_.begin(), chatStates_.end(), [&](const ChatState& s) {
                return !ComesBefore(s.serviceKind, s.contact, event.serviceKind, event.contact);
            });
            // The chat is entered before the subscribers run, so an action asking for its occupied
            // percentage already finds it, at 0.
            chatStates_.insert(at, ChatState{event.serviceKind, event.contact, 0});
            for (auto& s : chatOpen_) snapshot(*s);
        }
        for (auto& d : due) {
            RunSubscriber(d.channelId, d.resultName, event.serviceKind, event.contact, d.actions);
            DeletePointerRange(d.actions);
        }
        return;
    }
    case ChatEvent::kOccupied: {
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            // The chat's state follows every report, also without subscribers.
            for (ChatState& state : chatStates_)
                if (state.serviceKind == event.serviceKind && state.contact == event.contact)
                    state.percent = static_cast<uint8_t>(std::min<uint32_t>(event.percent, 255));
            bool first = true;
            for (auto& s : freeSpace_) {
                if (s->serviceKind != event.serviceKind || s->contact != event.contact) continue;
                // When the chat's front subscriber is still running, this report starts none of
                // the chat's subscribers. A running one further back is merely skipped by the test
                // below.
                if (first && s->running) break;
                first = false;
                int freeSpace = 100 - static_cast<int>(event.percent);
                // Fires when the free space falls below the threshold: at 85 percent occupied 15
                // is free, so a threshold of 20 fires and one of 15 does not.
                if (!s->running && s->threshold > freeSpace) {
                    // Set under the lock before the actions run, so a report that arrives
                    // meanwhile does not start them again, and a closing chat leaves the entry to
                    // this run.
                    s->running = true;
                    snapshot(*s);
                }
            }
        }
        for (auto& d : due) {
            RunSubscriber(d.channelId, d.resultName, event.serviceKind, event.contact, d.actions);
            DeletePointerRange(d.actions);
        }
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // Each subscriber fires once: the ones that ran go.
        freeSpace_.remove_if([&](const auto& s) {
            // Compares serials rather than pointers, because the actions may have removed a
            // subscriber during the run; one already gone simply matches nothing.
            return std::any_of(due.begin(), due.end(), [&](const Due& d) { return d.serial == s->serial; });
        });
        return;
    }
    case ChatEvent::kClosed: {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // Waiting free space subscribers end with their chat. Running ones are left for the
        // occupied branch, which removes them after their actions; chat-open subscribers stay for
        // the next chat.
        freeSpace_.remove_if([&](const auto& s) {
            return s->serviceKind == event.serviceKind && s->contact == event.contact && !s->running;
        });
        std::erase_if(chatStates_, [&](const ChatState& s) {
            return s.serviceKind == event.serviceKind && s.contact == event.contact;
        });
        return;
    }
    default: return;
    }
}
