#pragma once
// Text from an add-on (read-only or editable), the status line of a file transfer in a chat, and
// the dialog control that asks the user a question through the add-on message box.
#include <memory>

#include "addons/controls/base_control.h"
#include "addons/controls/mc_edit.h"
#include "addons/event_providers.h"
#include "ui/view_core.h"

class CMediaTextViewControl : public CMediaBaseControl, public IEditTapCallback, public ui::IGuiThreadHandler {
public:
    CMediaTextViewControl(const TCreationParameters& parameters, bool readOnly);
    ~CMediaTextViewControl() override;

    void AssignModel(const MediaChannelControl& model) override;
    void Scroll(int dy) override;
    void Reparent() override;
    void SetFocus(bool on) override;
    bool HandleKey(wnd::UINT vk) override;
    bool HandleChar(WChar ch) override;
    bool CanBeActive() override;
    bool WantsWideFrame() override { return true; }
    void Hide() override;
    void GetCommands(MediaChannelCommandList& out) override;
    void Create() override;
    void Destroy() override { delete this; }
    WString GetText() const;

    void OnTap(wnd::HWND edit) override;
    void OnActivate(wnd::HWND edit) override;
    void Run(wnd::UINT msg, wnd::WPARAM wParam, wnd::LPARAM lParam) override;

    CMCEdit* edit = nullptr;
    bool readOnly = true;

protected:
    void UpdateScrollBar();
    void PostTap(wnd::UINT msg);
    wnd::HWND EditWindow() const { return edit ? edit->Handle() : nullptr; }
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class CMediaFTransferTextControl : public CMediaTextViewControl, public addons::IDataConsumer {
public:
    using CMediaTextViewControl::CMediaTextViewControl;
    // Leaves the provider it subscribed to.
    ~CMediaFTransferTextControl() override;
    // The transfer record's direction (0 receiving, 1 sending) and file name, from the provider.
    std::function<bool(uint32_t id, int* direction, WString* name)> lookUpTransfer;

    void Create() override;
    // Hears the provider's records of this control's transfer from now on, until the control goes.
    void Subscribe(addons::CBaseProvider& provider, uint32_t id);
    // A record of the file-transfer provider about this control's transfer.
    void OnData(const addons::BaseProviderData& record) override;

    uint32_t transferId = 0;
    WString fileName;
    WString direction;
    WString status;

private:
    addons::CBaseProvider* provider_ = nullptr;
};

class CMCDialogControl : public CMediaBaseControl {
public:
    explicit CMCDialogControl(const TCreationParameters& parameters) : CMediaBaseControl(parameters) {}
    void AssignModel(const MediaChannelControl&) override {}
    void Scroll(int) override {}
    void Reparent() override {}
    void SetFocus(bool) override {}
    bool HandleKey(wnd::UINT) override { return false; }
    bool CanBeActive() override { return false; }
    void GetCommands(MediaChannelCommandList&) override {}
    void Create() override;
    void Destroy() override;

    WString title;
    bool showing = false;

private:
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
