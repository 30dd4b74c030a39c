/*
 * Tests drive add-on controls through a real page window: a model is built on the heap, Place
 * turns it into a control of the page, and what the controls ask of the view manager comes back as
 * text lines in a log. ControlsTest ties the two sides together, page to manager through
 * eventHandler and manager to page through host, before the page becomes the active view. Keys
 * reach the page first, which offers the arrows to its active control and moves the focus itself
 * when the control refuses them.
 */
#pragma once
// A page view that hosts add-on controls, a recording view manager, and model builders.
#include <string>
#include <vector>

#include "addon_model/clone.h"
#include "addons/controls/base_control.h"
#include "addons/controls/text_controls.h"
#include "platform/text/utf.h"
#include "ui/base_view.h"
#include "ui/tests/view_fixture.h"

namespace addon_test {

class PageView : public ui::CBaseView, public CBaseViewPlaceHolder {
public:
    // The frame is made here, so Handle() is valid and the client size is known before the first
    // control is placed. A client rectangle starts at 0,0, so its right and bottom are the width
    // and height.
    PageView() {
        CreateFrame();
        wnd::RECT client;
        wnd::GetClientRect(Handle(), &client);
        clientWidth = client.right;
        clientHeight = client.bottom;
    }
    wnd::HWND GetHostWindow() override { return Handle(); }
    // Answers null until a test sets popupMenu, and for flags without kMenuPopup. The test that
    // makes the menu also destroys it.
    wnd::HMENU GetMenu(uint32_t flags) override { return (flags & kMenuPopup) ? popupMenu : nullptr; }
    void OnControlsChanged() override { wnd::InvalidateRect(Handle(), nullptr, true); }
    int OnKey(wnd::UINT vk, bool down) override {
        if (!down) return 0;
        if (vk == wnd::VK_RETURN) {
            ShowControlMenu();
            return 1;
        }
        if (vk != wnd::VK_UP && vk != wnd::VK_DOWN && vk != wnd::VK_LEFT && vk != wnd::VK_RIGHT) return 0;
        // The control comes before the focus move, so a list or a text field can use an arrow for
        // itself. When it refuses, Up and Down move the focus, while Left and Right are swallowed
        // without effect. The key counts as handled even if there is no further control to go to.
        if (activeControl && activeControl->HandleKey(vk)) return 1;
        if (vk == wnd::VK_UP || vk == wnd::VK_DOWN) MoveFocus(vk == wnd::VK_DOWN);
        return 1;
    }
    void SetOnline(bool) override {}
    void OnShow(bool, bool) override {}
    void OnHide() override {}
    // Fonts are made anew with the layout: the controls take them again.
    void OnRelayout() override {
        for (CMediaBaseControl* c : controls) c->Scroll(0);
    }
    uint16_t GetChannelId() override { return channelId; }
    uint16_t channelId = 12;
};

class RecordingManager : public IMediaChannelEventHandler {
public:
    void RunCommand(uint16_t channel, const MediaChannelCommand& command) override {
        log.push_back("run " + std::to_string(channel) + " " + plat::Utf16ToUtf8(command.name));
    }
    bool SetControlVisible(uint16_t, WStringView name, bool visible) override {
        // The channel is ignored and the name alone decides. False means that no control has the
        // name, or that no host is set.
        if (!host || !host->FindControl(nullptr, name)) return false;
        host->SetControlVisible(name, visible);
        return true;
    }
    void ActivateControl(uint16_t channel, WStringView name) override {
        // Logged before the page acts, so anything the activation itself logs comes after this
        // line.
        log.push_back("activate " + std::to_string(channel) + " " + plat::Utf16ToUtf8(WString(name)));
        if (host) host->ActivateControl(name);
    }
    void ShowControlMenuFor(uint16_t channel, WStringView name) override {
        log.push_back("menu " + std::to_string(channel) + " " + plat::Utf16ToUtf8(WString(name)));
    }
    IViewPlaceHolder* GetContainerHost(const ContainerRequest& request) override {
        // Target 1 is null unless a test sets a second host. The models built here use target 3
        // and so land on the page.
        return request.target == 1 ? other : host;
    }
    void GetChannelCommands(uint16_t, MediaChannelCommandList&) override {}
    IViewPlaceHolder* host = nullptr;
    IViewPlaceHolder* other = nullptr;
    std::vector<std::string> log;
};

inline MediaChannelCommand* Command(const char16_t* name) {
    auto* c = new MediaChannelCommand;
    c->name = name;
    c->kind = 1;
    return c;
}

inline void SetLayout(MediaChannelControl& model, int x, int y, int w, int h, bool percent = false) {
    auto* layout = new AbsoluteLayoutStructure;
    layout->x = int16_t(x);
    layout->y = int16_t(y);
    layout->width = int16_t(w);
    layout->height = int16_t(h);
    layout->xPercent = layout->yPercent = layout->widthPercent = layout->heightPercent = percent;
    model.disposition.layout.kind = kLayoutAbsolute;
    // A model may be laid out again: the earlier record is freed before the new one takes its
    // place. The record must therefore be null or come from new.
    delete model.disposition.layout.record;
    model.disposition.layout.record = layout;
}

// A text model (type 0 read-only, 1 editable) at a pixel rectangle with the given commands.
inline MediaChannelControlText* TextModel(const char16_t* name, WStringView text, bool editable, int x, int y, int w,
                                          int h, std::vector<const char16_t*> commands = {}) {
    auto* m = new MediaChannelControlText;
    m->type = editable ? kControlText1 : kControlText;
    m->name = name;
    auto* p = new MediaChannelParameterText;
    p->text = WString(text);
    m->parameters[0] = p;
    for (const char16_t* c : commands) m->commands.push_back(Command(c));
    m->disposition.target = 3;
    SetLayout(*m, x, y, w, h);
    return m;
}

// Makes, places and attaches a control of the model (which the call takes).
inline CMediaBaseControl* Place(IViewPlaceHolder* host, MediaChannelControl* model, uint16_t channel = 12) {
    TCreationParameters p;
    p.model = model;
    p.host = host;
    p.channel = channel;
    CMediaBaseControl* c = CreateMediaControl(p);
    // No control means no layout and no attaching; callers check for null before they use the
    // result.
    if (!c) return nullptr;
    ApplyControlLayout(c);
    AttachToHost(c);
    return c;
}

class ControlsTest : public velmo::test::ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        page = new PageView;
        page->eventHandler = &manager;
        manager.host = page;
        Core().SetActiveView(page);
    }
    void TearDown() override {
        // Messages still queued are handled while the controls exist. The controls then go before
        // the base fixture ends.
        wnd::PumpMessages();
        page->RemoveAllControls();
        ViewTest::TearDown();
    }
    PageView* page = nullptr;
    RecordingManager manager;
};

}  // namespace addon_test
