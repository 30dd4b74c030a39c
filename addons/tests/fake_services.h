/*
 * Stands in for the services that add-on actions and scripts call on, so a test can run them and
 * compare the requests as plain text. Calls that ask for an effect append a line to one shared
 * log, in call order, with parameters written by Describe. Queries answer from fixed values or
 * from public members that the test sets beforehand. A parameter stored through StoreParameter is
 * also kept, so GetMappedParameter can find it later.
 */
#pragma once
// Recording fakes of what the add-on runtime asks of the rest of the client: one log line per call.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "addon_model/clone.h"
#include "addons/cache_storage.h"
#include "addons/command_executor.h"
#include "addons/tests/builders.h"
#include "foundation/strings.h"

namespace addons_test {

// Turns a parameter into a short tag and its value, which tests compare literally, so a change of
// format breaks them. The type field picks the cast, and null gives "-".
inline std::string Describe(const MediaChannelParameter* p) {
    if (!p) return "-";
    switch (p->type) {
    case kParameterInt: return "I:" + std::to_string(static_cast<const MediaChannelParameterInt*>(p)->value);
    case kParameterText: {
        auto* t = static_cast<const MediaChannelParameterText*>(p);
        // A named text gives "T:n=hi", an unnamed one "T:hi".
        return "T:" + (t->name.empty() ? "" : WideToUtf8(t->name) + "=") + WideToUtf8(t->text);
    }
    case kParameterUserInfo: {
        auto* u = static_cast<const MediaChannelParameterUserInfo*>(p);
        return "U:" + std::to_string(u->number) + ":" + WideToUtf8(u->text);
    }
    case kParameterIcon: return "K:" + WideToUtf8(p->name);
    case kParameterAction:
        // Gives the number of actions, not what they are.
        return "A:" + std::to_string(static_cast<const MediaChannelParameterAction*>(p)->actions.size());
    case kParameterDisposition: return "D:" + WideToUtf8(p->name);
    case kParameterControl: {
        auto* c = static_cast<const MediaChannelParameterControl*>(p)->control;
        // For example "C:p/img container 2 hidden"; without a control it stops at "C:p/".
        return "C:" + WideToUtf8(p->name) + "/" +
               (c ? WideToUtf8(c->name) + " container " + std::to_string(c->disposition.container.kind) +
                        (c->disposition.hidden ? " hidden" : "")
                  : "");
    }
    default: return "?" + std::to_string(p->type);
    }
}

// One log for everything the fakes are asked, one line each.
class Fakes : public IActionExecutor, public IExecutorServices {
public:
    std::vector<std::string> log;
    // Owns the parameters; pointers handed out by GetMappedParameter last until the entry is
    // replaced.
    std::map<WString, std::unique_ptr<MediaChannelParameter>> parameters;  // by given name
    std::map<WString, std::unique_ptr<MediaChannelControl>> controls;
    MediaChannelDataInfo content;
    // Set to false to make FindChannelContent return null.
    bool hasContent = true;

    // Takes ownership. A parameter added under a name already in use deletes the earlier one.
    void Add(MediaChannelParameter* p) { parameters[p->name].reset(p); }

    // IActionExecutor
    void ExecuteActions(uint32_t channelId, const MediaChannelActionList& actions) override {
        // Each action gets its own log line through Execute; an empty list logs nothing.
        for (auto* a : actions) Execute(channelId, *a);
    }
    void Execute(uint32_t channelId, const MediaChannelAction& action) override {
        // Gives for example "run 0 @3 T:first", where 3 is the channel.
        std::string line = "run " + std::to_string(action.type) + " @" + std::to_string(channelId);
        for (auto* p : action.parameters) line += " " + Describe(p);
        log.push_back(line);
        // Runs after the line is logged, so whatever the hook causes appears behind the action
        // that set it off.
        if (action.type == 19 && onOpenChat) onOpenChat();
    }
    std::function<void()> onOpenChat;  // runs when an open-chat action arrives
    // Null, like the downloader below, so code that works on either cannot be exercised through
    // this class.
    CMediaChannelViewManager* GetViewManager() override { return nullptr; }
    CMCDownloader* GetDownloader() override { return nullptr; }
    void SetScreenChangeActions(uint32_t channelId, const MediaChannelActionList& actions) override {
        log.push_back("rotation @" + std::to_string(channelId) + " " + std::to_string(actions.size()));
    }
    void RemoveScreenChangeActions(uint32_t channelId) override {
        log.push_back("no rotation @" + std::to_string(channelId));
    }

    // IScriptServices
    MediaChannelParameter* GetMappedParameter(uint32_t, WStringView name) override {
        // The keys are strings, so the view is copied for the lookup. An unknown name gives null,
        // and the channel is ignored.
        auto it = parameters.find(WString(name));
        return it == parameters.end() ? nullptr : it->second.get();
    }
    void StoreParameter(uint32_t channelId, const MediaChannelParameter& p) override {
        log.push_back("store @" + std::to_string(channelId) + " " + Describe(&p));
        // The caller keeps p, so a clone is stored. It is made before reset deletes the old entry,
        // which lets p be that very entry.
        parameters[p.name].reset(CloneMediaChannelParameter(&p));
    }
    // The same content answers for all channels.
    MediaChannelDataInfo* FindChannelContent(uint32_t) override { return hasContent ? &content : nullptr; }
    // Null until the test fills cache.
    CCacheStorage* GetCacheStorage() override { return cache.get(); }
    void SetViewRedraw(uint32_t channelId, bool redraw) override {
        log.push_back(std::string(redraw ? "redraw on @" : "redraw off @") + std::to_string(channelId));
    }
    void RefreshViewCommands(uint32_t channelId) override { log.push_back("refresh @" + std::to_string(channelId)); }
    MediaChannelControl* FindControlDescription(uint32_t, WStringView name) override {
        auto it = controls.find(WString(name));
        return it == controls.end() ? nullptr : it->second.get();
    }
    void SetControlDisposition(uint32_t, WStringView name, const ControlDisposition& d) override {
        // Cast without a check, so the disposition must carry an absolute layout record. The line
        // has just the horizontal values: x 50 percent and width 100 pixels give "50% 100px".
        auto* layout = static_cast<const AbsoluteLayoutStructure*>(d.layout.record);
        log.push_back("place " + WideToUtf8(name) + " " + std::to_string(layout->x) + (layout->xPercent ? "%" : "px") +
                      " " + std::to_string(layout->width) + (layout->widthPercent ? "%" : "px") +
                      (d.hidden ? " hidden" : " shown"));
    }
    void SetListFocusedItem(uint32_t, WStringView control, WStringView item) override {
        log.push_back("focus item " + WideToUtf8(control) + " " + WideToUtf8(item));
    }
    void SetFocusedControl(uint32_t, WStringView control) override { log.push_back("focus " + WideToUtf8(control)); }
    // Channel 5 is the one with an open tab; other channels take the closed path.
    bool IsAddonTabOpen(uint32_t channelId) override { return channelId == 5; }
    bool IsChatTabOpen(WStringView contact, uint32_t kind) override { return contact == u"bob" && kind == 7; }
    ScreenArea GetListArea() override { return {0, 20, 240, 220}; }
    ScreenArea GetChatArea() override { return {0, 20, 240, 170}; }
    int32_t GetScreenWidth() override { return screenWidth; }
    int32_t GetScreenHeight() override { return 320; }
    void ShowInformation(WStringView text, WStringView title) override {
        log.push_back("info " + WideToUtf8(text) + "|" + WideToUtf8(title));
    }
    // Can be changed by a test, unlike the height, which is fixed at 320.
    int32_t screenWidth = 240;

    // IExecutorServices
    bool subscribed = true;
    bool agree = true;
    std::unique_ptr<CCacheStorage> cache;
    // Channel 66 is never subscribed, whatever the flag says, so one test can have both kinds of
    // channel.
    bool IsSubscribed(uint32_t channelId) override { return subscribed && channelId != 66; }
    WString GetAddonName(uint32_t channelId) override { return u"addon" + Utf8ToWide(std::to_string(channelId)); }
    // The list's parameters belong to this call, so they are deleted here, after Describe has read
    // them.
    void SendMediaChannel(uint32_t channelId, MediaChannelParameterList sent) override {
        std::string line = "SC @" + std::to_string(channelId);
        for (auto* p : sent) line += " " + Describe(p);
        log.push_back(line);
        DeletePointerRange(sent);
    }
    void SendClientNotification(uint32_t channelId, uint32_t kind, MediaChannelParameterList sent) override {
        // The kind stands right behind the tag: kind 2 on channel 5 gives "CN2 @5".
        std::string line = "CN" + std::to_string(kind) + " @" + std::to_string(channelId);
        for (auto* p : sent) line += " " + Describe(p);
        log.push_back(line);
        DeletePointerRange(sent);
    }
    void OpenUrlInBrowser(const WString& url) override { log.push_back("browse " + WideToUtf8(url)); }
    void OpenChat(const WString& contact, uint32_t kind) override {
        log.push_back("chat " + WideToUtf8(contact) + " " + std::to_string(kind));
    }
    void PlaceCall(const WString& contact, uint32_t kind) override {
        log.push_back("call " + WideToUtf8(contact) + " " + std::to_string(kind));
    }
    void PlaySoundFile(const WString& path, int32_t loop) override {
        log.push_back("play " + WideToUtf8(path) + " " + std::to_string(loop));
    }
    // Reports success without running the text.
    bool RunScript(uint32_t channelId, const WString& text) override {
        log.push_back("script @" + std::to_string(channelId) + " " + WideToUtf8(text));
        return true;
    }
    // Leaves controls as it is, so FindControlDescription does not find the new control unless the
    // test adds it.
    void CreateControl(uint32_t channelId, const MediaChannelParameterControl& control) override {
        log.push_back("create @" + std::to_string(channelId) + " " + Describe(&control));
    }
    void DeleteControl(uint32_t channelId, WStringView name) override {
        log.push_back("delete @" + std::to_string(channelId) + " " + WideToUtf8(name));
    }
    bool Confirm(const WString& question) override {
        // Logged before the answer, so a refused question leaves its line as well.
        log.push_back("ask " + WideToUtf8(question));
        return agree;
    }
    bool GetSelectedBuddy(uint32_t& kind, WString& name) override {
        // Without a selection, kind and name are left untouched.
        if (!buddySelected) return false;
        kind = 1;
        name = u"alice";
        return true;
    }
    bool buddySelected = true;
    bool GetEditText(uint32_t, WStringView control, WString& text) override {
        // Just the control named "edit" has text; for others the result is false and text is
        // unchanged.
        if (control != u"edit") return false;
        text = u"typed";
        return true;
    }
    MediaChannelParameter* GetSelectedItemId(uint32_t, WStringView control) override {
        // Made for this call and not kept here, unlike a mapped parameter, which the map owns. Any
        // control but "list" has no selection.
        return control == u"list" ? Text(u"", u"id2") : nullptr;
    }
    void ChangeBrowserData(uint32_t channelId, WStringView control, bool isUrl, const WString& data) override {
        // The word url or html in the line shows how data was meant to be taken.
        log.push_back("browser @" + std::to_string(channelId) + " " + WideToUtf8(control) +
                      (isUrl ? " url " : " html ") + WideToUtf8(data));
    }
    bool OnCacheFileReady(uint32_t channelId, uint32_t kind, const WString& name) override {
        log.push_back("icon @" + std::to_string(channelId) + " " + std::to_string(kind) + " " + WideToUtf8(name));
        return true;
    }
};

}  // namespace addons_test
