// The module's file transfers: the engine's transfer events reach the provider and the transfers
// view on the GUI thread; an offered file is accepted only after the user agreed and chose where.
#include "app/common_storage.h"
#include "app/device_utils.h"
#include "app/dialable.h"
#include "app/main_window.h"
#include "app/module/transfer_provider.h"
#include "app/module/transfers_view.h"
#include "app/module/velmo_module.h"
#include "app/module/view_helpers.h"
#include "app/settings.h"
#include "foundation/file.h"
#include "platform/base/event.h"
#include "platform/fs/device_path.h"
#include "platform/fs/files.h"
#include "platform/ui/file_dialog.h"
#include "ui/message_boxes.h"
#include "ui/resource_manager.h"
#include "ui/view_core.h"

namespace {

constexpr uint32_t kTextAcceptFile = 899;
constexpr uint32_t kTextFileInUse = 906;
constexpr size_t kMaxFileName = 200;

// Runs a function and then signals; the sender waits for the signal.
class CWaitedRequest : public CGenericRequest {
public:
    CWaitedRequest(std::function<void()> fn, plat::Event& done) : fn_(std::move(fn)), done_(done) {}
    void Run(uintptr_t, uintptr_t, uintptr_t) override {
        fn_();
        done_.Set();
    }

private:
    std::function<void()> fn_;
    plat::Event& done_;
};

// A name the peer gave stays a name: no folders, no way up, no control characters, no hidden file.
WString SafeFileName(WStringView offered) {
    WString name;
    for (char16_t c : offered) {
        if (c == u'/' || c == u'\\' || c == u':')
            name.clear();
        else if (c >= 0x20 && c != 0x7F)
            name += c;
    }
    while (!name.empty() && (name.front() == u'.' || name.front() == u' ')) name.erase(0, 1);
    if (name.size() > kMaxFileName) name.erase(0, name.size() - kMaxFileName);
    return name.empty() ? WString(u"file") : name;
}

// Replaces the %s marks of a text, in order.
WString Fill(WString text, std::initializer_list<WStringView> values) {
    size_t at = 0;
    for (WStringView value : values) {
        at = text.find(u"%s", at);
        if (at == WString::npos) break;
        text.replace(at, 2, value);
        at += value.size();
    }
    return text;
}

}  // namespace

bool CVelmoModule::RunOnGuiThread(std::function<void()> fn) {
    if (wnd::IsGuiThread()) {
        fn();
        return true;
    }
    if (!mainWindow_) return false;
    plat::Event done(true, false);
    return mainWindow_->SendRequest(new CWaitedRequest(std::move(fn), done));
}

bool CVelmoModule::CreateTransferViews() {
    transfers_ = std::make_unique<CTransferProvider>(
        [this](uint8_t id) {
            if (engine_) engine_->CancelFileTransfer(id);
        },
        [this](int32_t kind, const WString& peer) {
            return storage_ && settings_ ? GetContactDisplayName(*storage_, *settings_, kind, peer) : peer;
        });
    transfers_->SetKeepAwake([this](bool raise) {
        if (!powerManager_) return;
        raise ? powerManager_->RaiseKeepAwake() : powerManager_->LowerKeepAwake();
    });
    transfersView_ = new CTransferView(*this, transfers_.get());
    if (!transfersView_->CreateView()) {
        delete transfersView_;
        transfersView_ = nullptr;
        return false;
    }
    transfers_->AddConsumer(transfersView_);
    return true;
}

void CVelmoModule::DestroyTransferViews() {
    if (transfers_ && transfersView_) transfers_->RemoveConsumer(transfersView_);
    if (transfersView_ && wnd::IsWindow(transfersView_->Handle())) wnd::DestroyWindow(transfersView_->Handle());
    transfersView_ = nullptr;
    transfers_.reset();
}

void CVelmoModule::ClearTransfers() {
    if (!transfers_) return;
    transfers_->Clear();
    if (transfersView_) transfersView_->OnShow(false, false);
}

void CVelmoModule::ShowTransfersView() {
    if (!transfersView_ || State() == STATE_EXITING) return;
    // The Transfers page gets its tab when it has none.
    if (tabBar_) tabBar_->ActivatePage(transfersView_);
    SetActiveView(transfersView_);
}

void CVelmoModule::CloseTransfersPage() {
    ShowContactsView();
    if (tabBar_ && transfersView_) tabBar_->RemoveTab(transfersView_);
}

bool CVelmoModule::ChooseSaveFile(const WString& offeredName, WString& path) {
    const WString folder = plat::fs::InstallFolder() + u"Downloads";
    // The folder and those above it, as far as they are missing. Existing ones answer "already
    // exists"; one that cannot be made leaves no file to create there, and the user picks again.
    for (size_t at = folder.find(u'\\', 1); at != WString::npos; at = folder.find(u'\\', at + 1))
        (void)plat::fs::CreateDirectory(folder.substr(0, at));
    (void)plat::fs::CreateDirectory(folder);
    // The dialog proposes the peer's name, made safe, in the downloads folder; the user may pick
    // another place. A file that cannot be created there sends the user back to the dialog.
    for (;;) {
        wnd::OPENFILENAME ofn;
        ofn.hwndOwner = viewCore_ ? viewCore_->GetCurrentTopWindow() : nullptr;
        ofn.lpstrInitialDir = folder + u"\\";
        ofn.lpstrFile = SafeFileName(offeredName);
        if (!wnd::GetSaveFileName(&ofn) || ofn.lpstrFile.empty()) return false;
        if (EnsureFileExists(ofn.lpstrFile)) {
            path = ofn.lpstrFile;
            return true;
        }
        (void)ui::ShowInfoMessage(kTextFileInUse);  // an information box: OK is its only answer
    }
}

void CVelmoModule::DeliverTransferEvent(int kind, uint8_t transferId, int value, const FileTransferInfo* info) {
    // The info is lent for the call: the provider copies what it keeps before this returns.
    RunOnGuiThread([&] {
        if (!transfers_) return;
        FileTransferData data;
        data.kind = kind;
        data.transferId = transferId;
        data.value = value;
        data.info = info;
        transfers_->Deliver(data);
        if (kind == FileTransferData::kNew) ShowTransfersView();
    });
}

// ---- engine events (worker thread) ----

void CVelmoModule::OnFileTransferStarted(const FileTransferInfo& transfer) {
    DeliverTransferEvent(FileTransferData::kNew, transfer.transferId, 0, &transfer);
}

void CVelmoModule::OnFileTransferProgress(uint8_t transferId, uint8_t percent) {
    DeliverTransferEvent(FileTransferData::kProgress, transferId, percent, nullptr);
}

void CVelmoModule::OnFileTransferCompleted(uint8_t transferId) {
    DeliverTransferEvent(FileTransferData::kStatus, transferId, 2, nullptr);
}

void CVelmoModule::OnFileTransferCancelled(uint8_t transferId, int reason) {
    DeliverTransferEvent(FileTransferData::kError, transferId, reason == 0 ? 0 : 1, nullptr);
}

void CVelmoModule::OnFileTransferPaused(uint8_t transferId) {
    DeliverTransferEvent(FileTransferData::kStatus, transferId, 0, nullptr);
}

void CVelmoModule::OnFileTransferResumed(uint8_t transferId) {
    DeliverTransferEvent(FileTransferData::kStatus, transferId, 1, nullptr);
}

void CVelmoModule::OnFileTransferOffered(FileTransferInfo& offer) {
    if (!engine_) return;
    FileTransferInfo local = offer;
    const bool accepted = State() != STATE_EXITING && AskToReceive(local);
    // The engine hears an answer in every case.
    engine_->AcceptFileTransfer(local, accepted);
}

bool CVelmoModule::AskToReceive(FileTransferInfo& offer) {
    if (!skin_ || !storage_ || !settings_) return false;
    const auto text = [this](uint32_t id) { return skin_->GetString(id, true); };
    WString size;
    FormatByteSize(offer.fileSize, size, text);
    const WString sender = GetContactDisplayName(*storage_, *settings_, offer.kind, offer.peerId);
    const WString shownName = SafeFileName(offer.fileName);
    if (!ui::AskYesNoText(Fill(text(kTextAcceptFile), {shownName, sender, size}))) return false;
    WString path;
    bool chosen = false;
    if (!RunOnGuiThread([&] { chosen = ChooseSaveFile(offer.fileName, path); }) || !chosen) return false;
    // An older file of that name is replaced; one that cannot go fails the transfer's file, which
    // the transfer reports.
    (void)plat::fs::DeleteFile(path);
    offer.path = path;
    offer.fileName = PathFileName(path);
    DeliverTransferEvent(FileTransferData::kNew, offer.transferId, 0, &offer);
    return true;
}
