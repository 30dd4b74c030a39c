// The module's file transfers: the engine's transfer events reach the provider and the transfers
// view on the GUI thread; an offered file is accepted only after the user agreed and chose where.
#include "app/common_storage.h"
#include "app/device_utils.h"
#include "app/dialable.h"
#include "app/main_window.h"
#include "app/module/module_addons.h"
#include "app/module/transfers_view.h"
#include "app/module/velmo_module.h"
#include "app/module/view_helpers.h"
#include "app/settings.h"
#include "foundation/file.h"
#include "platform/base/event.h"
#include "platform/device/device_info.h"
#include "platform/fs/device_path.h"
#include "platform/fs/files.h"
#include "platform/fs/system_error.h"
#include "platform/ui/file_dialog.h"
#include "ui/message_boxes.h"
#include "ui/resource_manager.h"
#include "ui/view_core.h"
#include "resources/string_ids.h"
#include "platform/ui/verify_gui.h"

namespace {

// The file system's limit on one name, in bytes of its UTF-8 form (255), less the ".part" that the
// engine receives the file under.
constexpr size_t kMaxFileNameBytes = 255 - 5;

// The bytes of a character of the name in UTF-8: a surrogate pair (4) counts 2 for each half.
size_t Utf8Bytes(char16_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : (c >= 0xD800 && c <= 0xDFFF) ? 2 : 3; }

// A name the peer gave stays a name: no folders, no way up, no control characters, no hidden file.
WString SafeFileName(WStringView offered) {
    WString name;
    for (char16_t c : offered) {
        if (c == u'/' || c == u'\\' || c == u':')
            name.clear();
        else if (c >= 0x20 && c != 0x7F)
            name += c;
    }
    // A long name keeps its end, where the extension is, as far as it fits the limit whole
    // characters at a time (a surrogate pair is one character of four bytes).
    size_t bytes = 0, keep = name.size();
    while (keep > 0) {
        const char16_t c = name[keep - 1];
        const bool pair =
            keep >= 2 && c >= 0xDC00 && c <= 0xDFFF && name[keep - 2] >= 0xD800 && name[keep - 2] <= 0xDBFF;
        const size_t size = pair ? 4 : Utf8Bytes(c);
        if (bytes + size > kMaxFileNameBytes) break;
        bytes += size;
        keep -= pair ? 2 : 1;
    }
    name.erase(0, keep);
    while (!name.empty() && (name.front() == u'.' || name.front() == u' ')) name.erase(0, 1);
    return name.empty() ? WString(u"file") : name;
}

// Creates the chosen file when it is missing; the system's error, 0 when it can be written. A name
// that leaves no room for the part file is too long, whatever the file system says to it alone.
uint32_t CreateChosenFile(WStringView path) {
    size_t bytes = 0;
    for (char16_t c : path.substr(path.find_last_of(u"\\/") + 1)) bytes += Utf8Bytes(c);
    if (bytes > kMaxFileNameBytes) return plat::fs::kErrorFilenameTooLong;
    plat::fs::Handle handle = plat::fs::kInvalidHandle;
    const uint32_t error = plat::fs::OpenFile(path, plat::fs::Access::Write, plat::fs::Disposition::OpenAlways, handle);
    if (error == 0) plat::fs::CloseFile(handle);
    return error;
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

addons::CMCFileTransferProvider* CVelmoModule::Transfers() const {
    return addOns_ ? addOns_->Providers().FileTransfers() : nullptr;
}

CMediaChannelViewManager* CVelmoModule::AddOnViewManager() const { return addOns_ ? addOns_->ViewManager() : nullptr; }

void CVelmoModule::ChatWithPeer(int kind, const WString& peer) { (void)ShowChatSession(kind, peer); }

bool CVelmoModule::CreateTransferViews() {
    transfersView_ = new CTransferView(*this, Transfers());
    if (!transfersView_->CreateView()) {
        delete transfersView_;
        transfersView_ = nullptr;
        return false;
    }
    if (addOns_) (void)addOns_->Providers().Subscribe(transfersView_, addons::kProviderFileTransfer);  // built in
    return true;
}

void CVelmoModule::DestroyTransferViews() {
    if (addons::CMCFileTransferProvider* provider = Transfers(); provider && transfersView_)
        provider->RemoveConsumer(transfersView_);
    if (transfersView_ && wnd::IsWindow(transfersView_->Handle())) wnd::DestroyWindow(transfersView_->Handle());
    transfersView_ = nullptr;
}

// Sign-out: the list empties and every transfer still under way stops holding the device awake.
void CVelmoModule::ClearTransfers() {
    addons::CMCFileTransferProvider* provider = Transfers();
    if (!provider) return;
    provider->Clear();
    if (transfersView_) transfersView_->OnShow(false, false);
}

void CVelmoModule::ShowTransfersView() {
    VERIFY_GUI_THREAD();
    if (!transfersView_ || State() == STATE_EXITING) return;
    // The Transfers page gets its tab when it has none.
    if (tabBar_) tabBar_->ActivatePage(transfersView_);
    SetActiveView(transfersView_);
}

void CVelmoModule::CloseTransfersPage() {
    VERIFY_GUI_THREAD();
    ShowContactsView();
    if (tabBar_ && transfersView_) tabBar_->RemoveTab(transfersView_);
}

bool CVelmoModule::ChooseSaveFile(const WString& offeredName, WString& path) {
    VERIFY_GUI_THREAD();
    const WString folder = plat::fs::InstallFolder() + u"Downloads";
    // The folder and those above it, as far as they are missing. Existing ones answer "already
    // exists"; one that cannot be made leaves no file to create there, and the user picks again.
    for (size_t at = folder.find(u'\\', 1); at != WString::npos; at = folder.find(u'\\', at + 1))
        (void)plat::fs::CreateDirectory(folder.substr(0, at));
    (void)plat::fs::CreateDirectory(folder);
    // The dialog proposes the peer's name, made safe, in the downloads folder; the user may pick
    // another place. A file that cannot be created there sends the user back to the dialog.
    ui::CMessageBoxLock noBoxesOver;  // another thread's box waits until the choice is made
    for (;;) {
        wnd::OPENFILENAME ofn;
        ofn.hwndOwner = viewCore_ ? viewCore_->GetCurrentTopWindow() : nullptr;
        ofn.lpstrInitialDir = folder + u"\\";
        ofn.lpstrFile = SafeFileName(offeredName);
        if (!wnd::GetSaveFileName(&ofn) || ofn.lpstrFile.empty()) return false;
        const uint32_t error = CreateChosenFile(ofn.lpstrFile);
        if (error == 0) {
            path = ofn.lpstrFile;
            return true;
        }
        // An information box: OK is its only answer. A name longer than the file system takes is
        // not a file in use.
        (void)ui::ShowInfoMessage(error == plat::fs::kErrorFilenameTooLong ? res::kTextUnableToOpenLocal
                                                                           : res::kTextFileIsCurrentlyIn);
    }
}

void CVelmoModule::DeliverTransferEvent(const addons::BaseFileTransferData& record) {
    // The record and the info it may point to are lent: the provider copies what it keeps before
    // this returns.
    ui::CGuiThread::Run([&] {
        addons::CMCFileTransferProvider* provider = Transfers();
        if (!provider) return;
        provider->Notify(record, 0);
        if (record.kind == addons::BaseFileTransferData::kNewTransfer) ShowTransfersView();
    });
}

// ---- engine events (worker thread) ----

void CVelmoModule::OnFileTransferStarted(const FileTransferInfo& transfer) {
    DeliverTransferEvent(addons::FileTransferDataNewTransfer(transfer));
}

void CVelmoModule::OnFileTransferProgress(uint8_t transferId, uint8_t percent) {
    DeliverTransferEvent(addons::FileTransferDataProgress(transferId, percent));
}

void CVelmoModule::OnFileTransferCompleted(uint8_t transferId) {
    DeliverTransferEvent(addons::FileTransferDataStatus(transferId, addons::FileTransferDataStatus::kCompleted));
}

// The engine's reason as it is: 0 cancelled here or by the peer, 1 failed, 2 refused, 3 and 4
// dropped (the provider takes the transfer off its list).
void CVelmoModule::OnFileTransferCancelled(uint8_t transferId, int reason) {
    DeliverTransferEvent(addons::FileTransferDataError(transferId, static_cast<uint32_t>(reason)));
}

void CVelmoModule::OnFileTransferPaused(uint8_t transferId) {
    DeliverTransferEvent(addons::FileTransferDataStatus(transferId, addons::FileTransferDataStatus::kPaused));
}

void CVelmoModule::OnFileTransferResumed(uint8_t transferId) {
    DeliverTransferEvent(addons::FileTransferDataStatus(transferId, addons::FileTransferDataStatus::kResumed));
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
    if (!ui::AskYesNoText(Fill(text(res::kTextAcceptIncomingFileS), {shownName, sender, size}))) return false;
    WString path;
    for (;;) {
        bool chosen = false;
        if (!ui::CGuiThread::Run([&] { chosen = ChooseSaveFile(offer.fileName, path); }) || !chosen) return false;
        // A query that fails lets the transfer try: it reports a full disk itself.
        uint64_t available = 0;
        if (!plat::device::QueryFreeDiskSpace(path, available) || available >= offer.fileSize) break;
        if (!ui::AskYesNoText(text(res::kTextNotEnoughtFreeDisk))) return false;
    }
    // An older file of that name is replaced; one that cannot go fails the transfer's file, which
    // the transfer reports.
    (void)plat::fs::DeleteFile(path);
    offer.path = path;
    offer.fileName = PathFileName(path);
    DeliverTransferEvent(addons::FileTransferDataNewTransfer(offer));
    return true;
}
