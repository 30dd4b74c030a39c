#pragma once
// The conversation screen of one chat session: a header with the peer's presence, name and the
// time of the last incoming message, a scrollable history written as formatted text into
// read-only blocks, and a one-line input field. It sends messages and typing notices through the
// engine; Close ends the conversation. Add-on controls aimed at the chat live in its history.
#include <memory>
#include <vector>

#include "addons/controls/control_host.h"
#include "app/module/chat_view_host.h"
#include "ui/base_view.h"
#include "ui/scrollable_view.h"

namespace ui {
class CStatusIcons;
}
namespace addons {
class IChatEventSubscriber;
}

// One text block of the history: a read-only rich edit and its place in history coordinates.
class EditDesription {
public:
    EditDesription(wnd::HWND edit, const wnd::RECT& rect)
        : window(edit), left(rect.left), top(rect.top), right(rect.right), bottom(rect.bottom) {}
    virtual ~EditDesription();
    EditDesription(const EditDesription&) = delete;
    EditDesription& operator=(const EditDesription&) = delete;

    void Reposition(int newLeft, int newRight, int scrollOffset);
    void SetRight(int newRight) { right = newRight; }

    wnd::HWND window;
    int left, top, right, bottom;
};

class CChatView : public ui::CBaseView, public CBaseViewPlaceHolder, public ui::IEventScroolViewCallback {
public:
    enum Command : wnd::UINT {
        kCmdOptions = 97,
        kCmdClose = 110,
        kCmdSend = 111,
        kCmdSkypeOut = 114,
        kCmdVelmoCall = 127,
        kCmdCellularCall = 128,
        kCmdSipCall = 129,
        kCmdSendImages = 219,
        kCmdSendBrowse = 222,
    };
    static constexpr int kInputLimit = 255;
    static constexpr int kInputId = 302;
    static constexpr wnd::UINT_PTR kTypingTimer = 1;
    static constexpr wnd::UINT kTypingMs = 4000;
    static constexpr wnd::COLORREF kOwnColour = 0x0A8468;

    // The chat provider (not owned, may be null) hears the history's fill level and the close.
    CChatView(IChatViewHost& host, WString title, addons::IChatEventSubscriber* chatProvider);
    ~CChatView() override;
    [[nodiscard]] bool CreateView();

    ui::CStatusIcons* GetStatusIcons() override { return statusIcons.get(); }
    int OnKey(wnd::UINT virtualKey, bool keyDown) override;
    void SetOnline(bool online) override;
    void OnShow(bool online, bool activating) override;
    // The user has the conversation on screen: it is read, and no longer a waiting chat.
    void NoteSeen(bool markService);
    void OnHide() override {}
    void OnRelayout() override;
    void OnScroll() override;

    // Add-on control host (chat_addon_host.cpp): controls live in the history pane, above and
    // between the text blocks.
    void AddControl(CMediaBaseControl* control, bool chatFlag) override;
    void RemoveControl(WStringView name, const uint32_t* channel, int mode) override;
    wnd::HWND GetHostWindow() override;
    void GetClientArea(int* x, int* y, int* width, int* height, bool chatFlag) override;
    wnd::HMENU GetMenu(uint32_t flags) override;
    bool SetActiveControl(CMediaBaseControl* control) override;
    void OnControlsChanged() override;

    // A transfer with the peer: its status line goes into the history below the text so far, and
    // follows the transfer (chat_addon_host.cpp; message kMsgAddTransfer).
    static constexpr wnd::UINT kMsgAddTransfer = wnd::WM_USER + 100;
    void AddTransferControl(uint8_t transferId);

    // Sends the user's choice of a file of the kind (1 images, 2 music, 3 video, 4 any) to the peer.
    [[nodiscard]] bool SendFile(int fileKind);

    // A received message, on the GUI thread.
    void AppendIncomingMessage(WStringView text);
    // The peer's typing notice (state 1 typing, anything else not); repaints the header.
    void SetPeerTyping(bool typing);
    // The peer's presence changed: the header is painted again.
    void RefreshPresence();

    const WString& Title() const { return title; }
    // The conversation as written, block after block.
    WString HistoryText() const;
    // The header line as painted: the cut title, the last incoming time, " ..." while the peer types.
    WString HeaderText() const;
    bool PeerTyping() const { return peerTyping; }
    int TypingState() const { return typingState; }
    wnd::HWND InputEdit() const { return inputEdit; }
    // How full the history is, in percent (over 100 once it scrolls).
    int FillLevel() const { return fillLevel_; }
    // Whether the user has seen the conversation since its last incoming message.
    bool seen = false;

    WString title;
    addons::IChatEventSubscriber* chatProvider = nullptr;
    WString lastIncomingTime;
    wnd::HMENU optionsMenu = nullptr;
    int typingState = 0;
    std::unique_ptr<EditDesription> currentBlock;
    std::vector<std::unique_ptr<EditDesription>> closedBlocks;
    wnd::HWND inputEdit = nullptr;
    std::unique_ptr<ui::CStatusIcons> statusIcons;
    bool shownOnce = false;
    bool peerTyping = false;
    wnd::UINT_PTR typingTimer = 0;
    ui::CScrollableContainer* history = nullptr;  // owned by its window
    int requestedWidth = 0, requestedHeight = 0;

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    [[nodiscard]] bool OnCreate();
    void OnDestroy();
    void OnPaint();
    void OnCommand(wnd::UINT id, wnd::UINT code, wnd::HWND from);
    void OnHotKey(wnd::LPARAM lParam);
    void OnTypingTimer();
    void SendChatMessage();
    void Close();
    void CreateCurrentBlock();
    void AppendText(WStringView text, wnd::COLORREF colour, bool bold);
    void ResizeCurrentBlock();
    void AdjustBlockEdges();
    void ScrollToEnd();
    void ReportFillLevel();
    // Up and Down move between the hosted controls or scroll the history (chat_focus_keys.cpp).
    void OnUpKey();
    void OnDownKey();
    // Scrolls the history one line; false when it did not move.
    bool ScrollHistoryBy(int lines);
    // The control's top relative to the history's visible top.
    int VisibleTopOf(const CMediaBaseControl& control) const;
    // Where text starts below the hosted controls: their bottom + 8, or 0 without controls.
    int TextTop() const;
    wnd::RECT ActiveControlRect() const;
    void RemoveAddOnControls();
    int ScrollOffset() const;
    int BlockRight() const;
    // The session's kind and peer; false when the session is gone.
    bool Session(int& kind, WString& peer) const;
    bool IsOnline() const;

    IChatViewHost& host_;
    int fillLevel_ = 0;
    bool clearingInput_ = false;
    bool inMenuLoop_ = false;  // our own emptying of the input is no typing
};
