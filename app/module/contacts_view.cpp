#include "app/module/contacts_view.h"

#include "app/common_storage.h"
#include "app/module/velmo_module.h"
#include "platform/ui/controls.h"
#include "ui/resource_manager.h"

namespace {

WStringView PresenceText(int32_t presence) {
    switch (presence) {
    case PRESENCE_ONLINE: return u"online";
    case PRESENCE_IN_CALL: return u"in a call";
    case PRESENCE_IN_CELLULAR_CALL: return u"in a phone call";
    case PRESENCE_AWAY: return u"away";
    case PRESENCE_DND: return u"do not disturb";
    case PRESENCE_OFFLINE: return u"offline";
    default: return u"";
    }
}

constexpr int kRowHeight = 18;
// Texts of the string tables.
constexpr uint32_t kTextTitle = 622;
constexpr uint32_t kTextSignOut = 418;
constexpr uint32_t kTextExit = 600;

}  // namespace

bool CContactsView::CreateView() {
    const ui::CResourceManager& skin = *module_.Skin();
    if (!CreateFrame(skin.GetString(kTextTitle, true))) return false;
    wnd::RECT client;
    wnd::GetClientRect(hwnd_, &client);
    const auto button = [&](const WString& text, int left, int id) {
        return wnd::CreateWindowEx(0, u"BUTTON", text, wnd::WS_CHILD | wnd::WS_VISIBLE, left, client.bottom - 26,
                                   client.right / 2 - 12, 22, hwnd_,
                                   reinterpret_cast<wnd::HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    };
    status_ = wnd::CreateWindowEx(0, u"STATIC", u"Offline", wnd::WS_CHILD | wnd::WS_VISIBLE, 4, 2, client.right - 8,
                                  kRowHeight, hwnd_, nullptr, nullptr, nullptr);
    button(skin.GetString(kTextSignOut, true), 8, kSignOutButton);
    button(skin.GetString(kTextExit, true), client.right / 2 + 4, kExitButton);
    wnd::ShowWindow(hwnd_, wnd::SW_HIDE);
    return true;
}

void CContactsView::SetOnline(bool online) {
    if (status_) wnd::SetWindowText(status_, online ? u"Online" : u"Offline");
}

void CContactsView::OnShow(bool online, bool) {
    SetOnline(online);
    Refill();
}

void CContactsView::OnRelayout() { Refill(); }

void CContactsView::OnBuddiesAppended(int) { Refill(); }

void CContactsView::RedrawBuddies(int, int) { Refill(); }

void CContactsView::Clear() {
    for (wnd::HWND row : rows_) wnd::DestroyWindow(row);
    rows_.clear();
}

std::vector<WString> CContactsView::RowTexts() const {
    std::vector<WString> texts;
    for (wnd::HWND row : rows_) texts.push_back(wnd::GetWindowText(row));
    return texts;
}

void CContactsView::Refill() {
    CCommonStorage* storage = module_.Storage();
    if (!hwnd_ || !storage) return;
    std::vector<WString> texts;
    {
        CScopedLock lock(storage->buddyLock);
        std::vector<BuddyRecord*> buddies;
        storage->GetVisibleBuddyRange(0, kMaxRows, buddies);
        for (const BuddyRecord* buddy : buddies) {
            WString text = buddy->name;
            const WStringView presence = PresenceText(buddy->presence);
            if (!presence.empty()) text += u" - " + WString(presence);
            texts.push_back(std::move(text));
        }
    }
    wnd::RECT client;
    wnd::GetClientRect(hwnd_, &client);
    while (rows_.size() > texts.size()) {
        wnd::DestroyWindow(rows_.back());
        rows_.pop_back();
    }
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i == rows_.size()) {
            const int top = 4 + kRowHeight * static_cast<int>(i + 1);
            rows_.push_back(wnd::CreateWindowEx(0, u"STATIC", u"", wnd::WS_CHILD | wnd::WS_VISIBLE, 4, top,
                                                client.right - 8, kRowHeight, hwnd_,
                                                reinterpret_cast<wnd::HMENU>(static_cast<intptr_t>(kFirstRow + i)),
                                                nullptr, nullptr));
        }
        if (wnd::GetWindowText(rows_[i]) != texts[i]) wnd::SetWindowText(rows_[i], texts[i]);
    }
}

wnd::LRESULT CContactsView::HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) {
    if (msg == wnd::WM_COMMAND && (wParam >> 16) == wnd::BN_CLICKED) {
        switch (wParam & 0xFFFF) {
        case kSignOutButton: module_.SignOut(); return 0;
        case kExitButton: module_.Exit(true); return 0;
        default: break;
        }
    }
    return CBaseView::HandleMessage(msg, wParam, lParam);
}
