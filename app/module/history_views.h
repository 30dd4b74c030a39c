#pragma once
// The call history: the list of the store's records (newest first) and the details of one record.
// Both name a record by its identity, never by its position: the store inserts and deletes records
// from other threads and views, so a position read earlier may point at another record by now.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/history_record.h"
#include "ui/base_view.h"
#include "ui/list_view.h"

class IHistoryViewHost;
class CCommonStorage;
namespace ui {
class CStatusIcons;
}

// Which record: its store id, with kind and peer, since cellular records carry no id of their own.
struct HistoryKey {
    int32_t id = 0;
    int32_t kind = 0;
    WString peer;
    bool Matches(const HistoryRecord& r) const { return r.id == id && r.serviceKind == kind && r.peer == peer; }
    static HistoryKey Of(const HistoryRecord& r) { return {r.id, r.serviceKind, r.peer}; }
};

// Reads the store under its history lock. The record at a position, and the position of a record.
std::optional<HistoryRecord> HistoryRecordAt(CCommonStorage& storage, int index);
int HistoryIndexOf(CCommonStorage& storage, const HistoryKey& key);

// The texts of the detail view.
WString HistoryKindText(const HistoryRecord& record, const std::function<WString(uint32_t)>& text);
WString HistoryDateText(const HistoryRecord& record);
WString HistoryDurationText(const HistoryRecord& record, const std::function<WString(uint32_t)>& text);

class CHistoryListView : public ui::CBaseListView {
public:
    CHistoryListView(ui::IListEvent* events, IHistoryViewHost& host) : CBaseListView(events), host_(host) {}
    // The shown name of each row.
    WString RowText(int index) const;
    // The selected row as last painted: the call-type popup opens below it.
    wnd::RECT selectedRowRect{};

protected:
    void PaintItem(wnd::HDC dc, const wnd::DRAWITEMSTRUCT& item) override;

private:
    IHistoryViewHost& host_;
};

class CHistoryView : public ui::CBaseView, public ui::IListEvent {
public:
    static constexpr wnd::UINT kCmdDetails = 121, kCmdChat = 120, kCmdCall = 127, kCmdDelete = 122, kCmdClear = 123,
                               kCmdExit = 94, kCmdSendImages = 219, kCmdSendBrowse = 222, kCmdCellular = 128,
                               kCmdSkypeOut = 114, kCmdSip = 129;

    explicit CHistoryView(IHistoryViewHost& host);
    ~CHistoryView() override;
    [[nodiscard]] bool CreateView();
    // The store changed: the rows follow it, the selection stays on its record.
    void Refresh();
    // The selected record, read now; none without a selection.
    std::optional<HistoryRecord> SelectedRecord() const;
    CHistoryListView* List() const { return list_; }
    std::vector<WString> RowTexts() const;
    bool CommandEnabled(wnd::UINT id) const;
    wnd::HMENU CallTypeMenu() const { return callTypeMenu_; }

    ui::CStatusIcons* GetStatusIcons() override { return statusIcons_.get(); }
    void SetOnline(bool online) override;
    void OnShow(bool online, bool activating) override;
    void OnHide() override {}
    void OnRelayout() override;
    int OnKey(wnd::UINT virtualKey, bool keyDown) override;
    void OnItemActivate() override { CallSelected(); }
    void OnSelectionChanged() override;
    void OnItemClick() override {}

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    void OnCommand(wnd::UINT id);
    void UpdateMenus();
    void CallSelected();
    void CallThroughService(int serviceKind);
    wnd::HMENU OptionsMenu() const;

    IHistoryViewHost& host_;
    CHistoryListView* list_ = nullptr;
    std::unique_ptr<ui::CStatusIcons> statusIcons_;
    wnd::HMENU callTypeMenu_ = nullptr;
    std::optional<HistoryKey> selected_;
    bool inMenuLoop_ = false;
};

class CHistoryDetailView : public ui::CBaseView {
public:
    static constexpr wnd::UINT kCmdBack = 118, kCmdBack2 = 116, kCmdChat = 120, kCmdDelete = 122, kCmdCall = 127,
                               kCmdCellular = 128, kCmdSkypeOut = 114, kCmdSip = 129;

    explicit CHistoryDetailView(IHistoryViewHost& host);
    ~CHistoryDetailView() override;
    [[nodiscard]] bool CreateView();
    void ShowRecord(const HistoryKey& key);
    // The record shown, read again from the store; none when it is gone.
    std::optional<HistoryRecord> Record() const;
    // The four lines on screen: name, kind, date, duration.
    std::vector<WString> Lines() const;

    bool CommandEnabled(wnd::UINT id) const;

    ui::CStatusIcons* GetStatusIcons() override { return statusIcons_.get(); }
    void SetOnline(bool online) override;
    void OnShow(bool online, bool activating) override;
    void OnHide() override {}
    void OnRelayout() override;

protected:
    wnd::LRESULT HandleMessage(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

private:
    void OnCommand(wnd::UINT id);
    void OnHotKey(wnd::WPARAM wParam, wnd::LPARAM lParam);
    void UpdateDetailMenus();
    void Paint();

    IHistoryViewHost& host_;
    std::unique_ptr<ui::CStatusIcons> statusIcons_;
    std::optional<HistoryKey> key_;
};
