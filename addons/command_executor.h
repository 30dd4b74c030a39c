#pragma once
// Runs add-on actions for one add-on at a time: resolves their parameters, performs them, and
// keeps the subscriptions through which add-ons react to chats and to the screen turning.
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "addons/action_executor.h"
#include "addons/script_services.h"

class CIdMapper;

// What the executor asks of the engine, the module and the views, besides the script services.
class IExecutorServices : public IScriptServices {
public:
    virtual bool IsSubscribed(uint32_t channelId) = 0;
    virtual WString GetAddonName(uint32_t channelId) = 0;
    // The engine: "SC" and "CN" messages; both take the parameters over.
    virtual void SendMediaChannel(uint32_t channelId, MediaChannelParameterList parameters) = 0;
    virtual void SendClientNotification(uint32_t channelId, uint32_t kind, MediaChannelParameterList parameters) = 0;
    // The module, on the GUI thread.
    virtual void OpenUrlInBrowser(const WString& url) = 0;
    virtual void OpenChat(const WString& contact, uint32_t serviceKind) = 0;
    virtual void PlaceCall(const WString& contact, uint32_t serviceKind) = 0;
    virtual void PlaySoundFile(const WString& path, int32_t loop) = 0;
    [[nodiscard]] virtual bool RunScript(uint32_t channelId, const WString& text) = 0;
    virtual void CreateControl(uint32_t channelId, const MediaChannelParameterControl& control) = 0;
    virtual void DeleteControl(uint32_t channelId, WStringView name) = 0;
    // Asks the user; true when they agree.
    virtual bool Confirm(const WString& question) = 0;
    // The buddy list and the add-on's controls.
    virtual bool GetSelectedBuddy(uint32_t& serviceKind, WString& name) = 0;
    virtual bool GetEditText(uint32_t channelId, WStringView control, WString& text) = 0;
    // A copy of the selected item's id parameter of a list control; null when none.
    virtual MediaChannelParameter* GetSelectedItemId(uint32_t channelId, WStringView control) = 0;
    virtual void ChangeBrowserData(uint32_t channelId, WStringView control, bool isUrl, const WString& content) = 0;
    // Slot 0 picture, 1 tab icon, 2 list icon, from the cached file of that name.
    virtual bool OnCacheFileReady(uint32_t channelId, uint32_t kind, const WString& name) = 0;

protected:
    ~IExecutorServices() override = default;
};

// A chat event from the chat provider.
struct ChatEvent {
    enum Kind : uint32_t { kOpened = 0, kOccupied = 1, kClosed = 2 };
    uint32_t serviceKind = 0;
    WString contact;
    uint32_t event = kOpened;
    uint32_t percent = 0;
};

class CCommandExecutor : public IActionExecutor {
public:
    CCommandExecutor(IExecutorServices* services, CMCDownloader* downloader);
    ~CCommandExecutor() override;
    CCommandExecutor(const CCommandExecutor&) = delete;
    CCommandExecutor& operator=(const CCommandExecutor&) = delete;

    void ExecuteActions(uint32_t channelId, const MediaChannelActionList& actions) override;
    void Execute(uint32_t channelId, const MediaChannelAction& action) override;
    CMediaChannelViewManager* GetViewManager() override { return nullptr; }
    CMCDownloader* GetDownloader() override { return downloader_; }
    void SetScreenChangeActions(uint32_t channelId, const MediaChannelActionList& actions) override;
    void RemoveScreenChangeActions(uint32_t channelId) override;

    // Runs a command the user chose (a menu or a control): its calls and addresses need no
    // confirmation, unless a script of it asks for them.
    void ExecuteUserActions(uint32_t channelId, const MediaChannelActionList& actions);
    // The add-on was unsubscribed: its subscriptions go.
    void DropChannel(uint32_t channelId);
    // Events of the chat and screen providers.
    void OnChatEvent(const ChatEvent& event);
    void OnScreenChange();

private:
    struct Subscriber {
        uint32_t channelId = 0;
        WString resultName;
        MediaChannelActionList actions;  // owned
        // Free-space subscribers only.
        uint32_t serviceKind = 0;
        WString contact;
        uint8_t threshold = 0;
        bool fired = false;
        bool running = false;
        uint64_t serial = 0;  // names the subscriber across a run of its actions
        ~Subscriber();
    };
    struct ChatState {
        uint32_t serviceKind;
        WString contact;
        uint8_t percent;
    };

    MediaChannelParameter* Resolve(uint32_t channelId, MediaChannelParameter* parameter);
    void Perform(uint32_t channelId, MediaChannelAction& action);
    bool ContactOf(const MediaChannelParameterList& p, uint32_t& kind, WString& contact);
    void StoreUserInfo(uint32_t channelId, const WString& name, uint32_t kind, const WString& contact);
    void RunSubscriber(uint32_t channelId, const WString& resultName, uint32_t kind, const WString& contact,
                       const MediaChannelActionList& actions);
    bool UserStarted() const;

    IExecutorServices* services_;
    CMCDownloader* downloader_;
    CIdMapper* mapper_;
    std::recursive_mutex lock_;  // the lists below; never held while actions run
    std::list<std::unique_ptr<Subscriber>> chatOpen_;
    std::list<std::unique_ptr<Subscriber>> freeSpace_;  // in chat order
    std::vector<ChatState> chatStates_;                 // in chat order
    std::vector<std::unique_ptr<Subscriber>> screenChange_;
    uint64_t serial_ = 0;
};
