// The view gallery: builds every building block with sample data on each screen profile and in
// each sample language, writes a screenshot of each, and fails when a text overflows its box or a
// character has no glyph.
//   view_gallery --shots DIR
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "addons/controls/base_control.h"
#include "addons/controls/text_controls.h"
#include "platform/base/clock.h"
#include "platform/text/utf.h"
#include "platform/ui/ui.h"
#include "ui/base_view.h"
#include "ui/dialogs.h"
#include "ui/layout_metrics.h"
#include "ui/list_view.h"
#include "ui/message_boxes.h"
#include "ui/resource_manager.h"
#include "ui/splash_view.h"
#include "ui/status_icons.h"
#include "ui/tab_control.h"
#include "ui/view_core.h"

namespace {

// Width and height describe the upright screen; `rotated` turns it, so ppc-320x240 is given as 240
// by 320.
struct Profile {
    const char* name;
    int width, height;
    bool pocketPC;
    bool rotated;
};

const Profile kProfiles[] = {{"ppc-240x320", 240, 320, true, false},
                             {"ppc-320x240", 240, 320, true, true},
                             {"ppc-480x640", 480, 640, true, false},
                             {"sp-176x220", 176, 220, false, false},
                             {"sp-240x320", 240, 320, false, false}};
// The code goes into the file names; the number is the language index given to the resource
// manager. Five profiles times six languages make 30 runs, and with 8 screens each a complete
// gallery has 240 screenshots.
const std::pair<const char*, int> kLanguages[] = {{"en", 0},  {"de", 3},      {"ru", 1},
                                                  {"el", 11}, {"zh-hans", 6}, {"zh-hant", 7}};

// Sample rows: texts of the client in the language, so every script is drawn.
const uint32_t kRowTexts[] = {622, 663, 900, 883, 652, 623, 864, 865, 614, 772, 612, 645};

ui::CViewCore* Core() { return ui::CViewCore::Instance(); }
// Uses the core without a null check, so this and the sample views belong inside Run::Screens,
// where the core of Run::Shots exists.
WString Str(uint32_t id) { return Core()->skin.GetString(id, true); }

class SampleList : public ui::CBaseListView {
public:
    using CBaseListView::CBaseListView;
    // Must not be empty when a row is painted, since PaintItem divides by its size; SampleView
    // therefore fills it before it appends items.
    std::vector<WString> rows;

protected:
    void PaintItem(wnd::HDC dc, const wnd::DRAWITEMSTRUCT& item) override {
        const bool selected = item.itemState & wnd::ODS_SELECTED;
        wnd::FillRect(dc, &item.rcItem, selected ? selectionBrush : backgroundBrush);
        const int h = item.rcItem.Height();
        int left = item.rcItem.left + 2;
        // The icon number runs through 1 to 6 and starts again: item 0 gets 1, item 5 gets 6, item
        // 6 gets 1. Without a bitmap the text simply starts at the left margin.
        if (ui::ImageHolder* icon = Core()->skin.GetPresenceIcon(1 + int(item.itemID) % 6, false);
            icon && icon->bitmap) {
            wnd::SIZE s;
            wnd::GetBitmapSize(icon->bitmap, &s);
            wnd::HDC src = wnd::CreateCompatibleDC(dc);
            wnd::HGDIOBJ old = wnd::SelectObject(src, icon->bitmap);
            // Centred in the row's height: an icon 16 high in a row of 24 starts 4 pixels down.
            wnd::BitBlt(dc, left, item.rcItem.top + (h - s.cy) / 2, s.cx, s.cy, src, 0, 0, wnd::SRCCOPY);
            wnd::SelectObject(src, old);
            wnd::DeleteDC(src);
            left += s.cx + 4;
        }
        DrawMarqueeText(dc, left, item.rcItem.top, item.rcItem.right - 2, item.rcItem.bottom,
                        rows[item.itemID % rows.size()], Core()->metrics.fonts[1].font, selected);
    }
};

// A main view: status row, list and tab bar; or a list view with a title header.
class SampleView : public ui::CBaseView {
public:
    SampleView(bool withHeader, uint32_t bar) {
        CreateFrame();
        (void)CreateMenuBar(Handle(), bar);  // a part that fails is missing from the shot
        const ui::CLayoutMetrics& m = Core()->metrics;
        if (withHeader) {
            auto* header = new ui::CMCHeader(Str(663));
            (void)header->CreateHeader(Handle(), m.header);  // a part that fails is missing from the shot
        } else {
            (void)icons.Create(Handle());  // a part that fails is missing from the shot
        }
        const wnd::RECT& area = withHeader ? m.listArea : m.contentList;
        list = new SampleList(nullptr);
        (void)list->Create(Handle(), area.left, area.top, area.right, area.bottom,
                           Str(844));  // a part that fails is missing from the shot
        for (uint32_t id : kRowTexts) list->rows.push_back(Str(id));
        // Twice as many items as texts: 12 texts give 24 items, and the remainder in PaintItem
        // shows text 0 again for item 12.
        list->AppendItems(int(list->rows.size()) * 2, true);
    }
    // With a title header the icons are never created, so their handle is null and the core is
    // told that this view has none.
    ui::CStatusIcons* GetStatusIcons() override { return icons.connectionIcon.Handle() ? &icons : nullptr; }
    void SetOnline(bool) override {}
    void OnShow(bool, bool) override {}
    void OnHide() override {}
    void OnRelayout() override {}
    ui::CStatusIcons icons;
    SampleList* list = nullptr;
};

class SamplePage : public ui::CBaseView, public CBaseViewPlaceHolder {
public:
    SamplePage() {
        CreateFrame();
        (void)CreateMenuBar(Handle(), 521);  // a part that fails is missing from the shot
        wnd::RECT client;
        wnd::GetClientRect(Handle(), &client);
        // Read once at construction and not followed afterwards; OnRelayout can stay empty because
        // a run keeps one screen size.
        clientWidth = client.right;
        clientHeight = client.bottom;
    }
    wnd::HWND GetHostWindow() override { return Handle(); }
    wnd::HMENU GetMenu(uint32_t) override { return nullptr; }
    void OnControlsChanged() override { wnd::InvalidateRect(Handle(), nullptr, true); }
    void SetOnline(bool) override {}
    void OnShow(bool, bool) override {}
    void OnHide() override {}
    void OnRelayout() override {}
};

// Builds the model of one text control as an add-on would supply it. Position and size are
// percentages, not pixels, so the same numbers serve all profiles: x 4 with width 92 leaves 4
// percent free on either side. The values are narrowed to 16 bits and have to fit.
MediaChannelControlText* TextModel(const char16_t* name, WString text, bool editable, int x, int y, int w, int h) {
    auto* m = new MediaChannelControlText;
    m->type = editable ? kControlText1 : kControlText;
    m->name = name;
    auto* p = new MediaChannelParameterText;
    p->text = std::move(text);
    m->parameters[0] = p;
    m->disposition.target = 3;
    auto* layout = new AbsoluteLayoutStructure;
    layout->x = int16_t(x);
    layout->y = int16_t(y);
    layout->width = int16_t(w);
    layout->height = int16_t(h);
    layout->xPercent = layout->yPercent = layout->widthPercent = layout->heightPercent = true;
    // The kind tells a reader how to interpret the record pointer, so the two must be set
    // together.
    m->disposition.layout.kind = kLayoutAbsolute;
    m->disposition.layout.record = layout;
    return m;
}

void AddControl(SamplePage* page, MediaChannelControl* model) {
    TCreationParameters p;
    p.model = model;
    p.host = page;
    p.channel = 12;
    // A model for which no control is made is left out of the shot without a message. The layout
    // is applied before the control is attached to its host.
    if (CMediaBaseControl* c = CreateMediaControl(p)) {
        ApplyControlLayout(c);
        AttachToHost(c);
    }
}

// `where` is the tag and the screen, the same as the screenshot's name without its ending. One
// text can carry both flags.
struct Problem {
    std::string where;
    std::string text;
    bool overflow, glyph;
};

// One pass over all screens for one profile and one language. The problem list belongs to main and
// collects the findings of all passes.
class Run {
public:
    Run(const Profile& profile, int language, std::string dir, std::vector<Problem>* problems)
        : profile_(profile), language_(language), dir_(std::move(dir)), problems_(problems) {}

    // Returns the number of screenshots, or 1 when the screen or the skin does not start. The
    // caller takes 1 or less as failure, which works only as long as a good run writes at least
    // two.
    int Shots(const std::string& tag) {
        plat::UseManualClock();
        wnd::ScreenOptions o;
        o.width = profile_.width;
        o.height = profile_.height;
        o.rotated = profile_.rotated;
        // The bars double with the width: 26 high at 176 or 240, 52 at 480. A Smartphone has no
        // top bar, hence 0.
        o.topBarHeight = profile_.pocketPC ? (profile_.width >= 480 ? 52 : 26) : 0;
        o.menuBarHeight = profile_.width >= 480 ? 52 : 26;
        if (!wnd::StartScreen(o)) return 1;
        ui::CLayoutMetrics metrics;
        metrics.isPocketPC = profile_.pocketPC;
        (void)metrics.InitScreen();  // the gallery draws the default screen then
        // Taken from the metrics and not from the profile, because a rotated screen has its width
        // and height exchanged.
        metrics.scale = ui::CLayoutMetrics::ScaleForScreen(metrics.screenRect.Width(), metrics.screenRect.Height(), 0);
        ui::CResourceManager skin(language_, metrics.scale);
        if (!skin.Load()) return 1;
        skin.BuildServiceIconStrip({1, 2, 9});
        metrics.skin = &skin;
        // The layout comes after the skin is loaded and attached, and before the core is built on
        // both.
        metrics.CalculateLayout();
        int written = 0;
        {
            // The block ends the core's life while the screen is still running; StopScreen must
            // not come before that.
            ui::CViewCore core(skin, metrics);
            core.isPocketPC = profile_.pocketPC;
            (void)core.Start();  // the shots are taken on the default screen then
            // Set by hand, since no connection is made here; Screens later has the status icons
            // updated from the core.
            core.state = ui::kStateOnline;
            core.bearerKind = 3;
            written = Screens(tag);
            core.Stop();
        }
        wnd::StopScreen();
        plat::UseRealClock();
        return written;
    }

private:
    void Shoot(const std::string& tag, const std::string& screen) {
        current_ = tag + "-" + screen;
        // Pending changes are painted before the picture is taken, and that paint still passes
        // through the audit hook.
        wnd::PaintNow();
        wnd::Screenshot(dir_ + "/" + current_ + ".png");
        ++count_;
    }

    // Audits the drawing of one screen: everything painted while `show` runs and the final paint.
    void Audited(const std::string& tag, const std::string& screen, const std::function<void()>& show) {
        // Set here as well as in Shoot, because painting may begin before the shot and a problem
        // found then needs its screen's name.
        current_ = tag + "-" + screen;
        wnd::SetTextAuditHook([this](const wnd::TextAudit& a) {
            if (a.overflow || a.missingGlyph)
                problems_->push_back({current_, plat::Utf16ToUtf8(a.text), a.overflow, a.missingGlyph});
        });
        show();
        wnd::SetTextAuditHook(nullptr);
    }

    int Screens(const std::string& tag) {
        ui::CViewCore& core = *Core();
        // The tab bar over the main view.
        auto* buddies = new SampleView(false, 500);
        auto* history = new SampleView(true, 512);
        // Declared before the tab control that keeps its address, so it is destroyed after it.
        struct Tabs : ui::ITabControlCallback {
            void OnTabSelected(ui::CBaseView*) override {}
            void OnTabShowPage(const ui::TabPageInfo&) override {}
        } callback;
        ui::CTabControl tabs(&callback);
        (void)tabs.CreateStrip(core.skin.Image(65), core.skin.Image(66), core.skin.Image(67), buddies->Handle(),
                               core.metrics.tabStrip);  // a part that fails is missing from the shot
        auto addTab = [&](ui::CBaseView* view, uint32_t caption, int key, int iconKind, bool animated) {
            ui::TabPageInfo info;
            info.view = view;
            info.caption = Str(caption);
            info.sortKey = key;
            info.icon = core.skin.GetTabIcon(nullptr, iconKind);
            info.animated = animated;
            info.frameCount = animated ? 2 : 1;
            info.menuText = Str(622);
            tabs.AddTab(info);
        };
        addTab(buddies, 622, 0, 2, false);
        addTab(history, 663, 5, 4, false);
        // The history view stands under two tabs, and the keys arrive as 0, 5, 2, so the order of
        // adding differs from the order of the keys.
        addTab(history, 652, 2, 1, true);
        Audited(tag, "buddies", [&] {
            core.SetActiveView(buddies);
            tabs.ActivatePage(buddies);
            core.UpdateStatusIcons();
            buddies->list->SetSelection(1);
            Shoot(tag, "buddies");
        });
        Audited(tag, "history", [&] {
            core.SetActiveView(history);
            tabs.ActivatePage(history);
            history->list->SetSelection(0);
            Shoot(tag, "history");
        });
        Audited(tag, "wait", [&] {
            core.SetActiveView(buddies);
            core.RequestWaitDialog(614, 1, true, true);
            Shoot(tag, "wait");
            // Ends the wait after the shot, so that it does not lie over the screens that follow.
            core.EndWait();
        });
        Audited(tag, "box", [&] {
            // ShowInfoMessage returns only when the box is closed, so the shot and the closing
            // have to happen in this hook. The OK command is posted, not sent, and is handled by
            // the box's own message loop once the hook has returned.
            wnd::SetModalHook([&](wnd::ModalKind kind, wnd::HWND window) {
                if (kind != wnd::ModalKind::MessageBox) return;
                Shoot(tag, "box");
                wnd::PostMessage(window, wnd::WM_COMMAND, wnd::IDOK);
            });
            ui::ShowInfoMessage(772);
            wnd::SetModalHook(nullptr);
        });
        Audited(tag, "about", [&] {
            wnd::SetModalHook([&](wnd::ModalKind kind, wnd::HWND window) {
                if (kind != wnd::ModalKind::Dialog) return;
                Shoot(tag, "about");
                // CAboutDlg::Proc ends the dialog on this command.
                wnd::PostMessage(window, wnd::WM_COMMAND, ui::kOkCommand);
            });
            ui::CAboutDlg().DoModal(buddies->Handle());
            wnd::SetModalHook(nullptr);
        });
        Audited(tag, "entry", [&] {
            wnd::SetModalHook([&](wnd::ModalKind kind, wnd::HWND window) {
                if (kind != wnd::ModalKind::Dialog) return;
                // The text goes to the entry field, which OnInit has given the focus; pumping the
                // messages puts the characters in before the shot.
                wnd::Type(u"+4930123456");
                wnd::PumpMessages();
                Shoot(tag, "entry");
                wnd::PostMessage(window, wnd::WM_COMMAND, ui::kCancelCommand);
            });
            ui::CEditFieldPopupDialog entry;
            // Each language's templates lie 700 apart: English with index 0 uses 868, German with
            // index 3 uses 868 + 2100 = 2968.
            entry.templateId = ui::kNumberTemplate + 700u * uint32_t(core.skin.languageIndex);
            entry.numericControlId = ui::kEditFieldId;
            entry.DoModal(buddies->Handle());
            wnd::SetModalHook(nullptr);
        });
        auto* page = new SamplePage;
        Audited(tag, "addon", [&] {
            core.SetActiveView(page);
            // The four controls are stacked without overlap, in percent of the height: 2 to 26, 28
            // to 60, 64 to 76 and 80 to 92.
            AddControl(page, TextModel(u"title", Str(864), false, 4, 2, 92, 24));
            AddControl(page, TextModel(u"note", Str(865) + u"\n" + Str(866), false, 4, 28, 92, 32));
            AddControl(page, TextModel(u"entry", Str(622), true, 4, 64, 92, 12));
            AddControl(page, TextModel(u"more", Str(900), true, 4, 80, 92, 12));
            page->MoveFocus(true);
            Shoot(tag, "addon");
        });
        page->RemoveAllControls();
        auto* splash = new ui::CSplashView(core.MainWindow());
        splash->CreateFrame();
        Audited(tag, "splash", [&] {
            core.SetActiveView(splash);
            Shoot(tag, "splash");
        });
        // Messages still waiting are handled while the tab control and its callback exist; both go
        // when this method returns.
        wnd::PumpMessages();
        return count_;
    }

    Profile profile_;
    int language_;
    std::string dir_;
    std::vector<Problem>* problems_;
    std::string current_;
    int count_ = 0;
};

}  // namespace

// Exits with 0 when no text had a problem, 1 when one had or a run did not start, and 2 for wrong
// arguments.
int main(int argc, char** argv) {
    std::string dir = ".";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A --shots without a directory after it fails this test and ends in the usage message.
        if (a == "--shots" && i + 1 < argc)
            dir = argv[++i];
        else {
            std::fprintf(stderr, "usage: view_gallery [--shots DIR]\n");
            return 2;
        }
    }
    std::vector<Problem> problems;
    int shots = 0;
    for (const Profile& profile : kProfiles)
        for (const auto& [code, index] : kLanguages) {
            const std::string tag = std::string(profile.name) + "-" + code;
            const int n = Run(profile, index, dir, &problems).Shots(tag);
            if (n <= 1) {
                std::fprintf(stderr, "%s: the screen or the skin did not start\n", tag.c_str());
                return 1;
            }
            shots += n;
        }
    // Findings are printed after all runs, so one bad text does not keep the remaining screenshots
    // from being written.
    for (const Problem& p : problems)
        std::fprintf(stderr, "%s: %s%s\"%s\"\n", p.where.c_str(), p.overflow ? "overflows its box " : "",
                     p.glyph ? "has a missing glyph " : "", p.text.c_str());
    std::printf("%d screenshots in %s, %zu problems\n", shots, dir.c_str(), problems.size());
    return problems.empty() ? 0 : 1;
}

// SDL's video start-up leaves a small allocation of the session bus library behind.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
