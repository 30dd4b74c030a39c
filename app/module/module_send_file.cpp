// Sending a file: the user picks it in the open-file dialog, the module checks that it can be read
// and is not too big, and the engine offers it to the peer. The transfer then comes back through
// the engine's transfer events (the Transfers page).
#include "app/module/velmo_module.h"
#include "app/module/view_helpers.h"
#include "ui/message_boxes.h"
#include "platform/fs/files.h"
#include "platform/ui/file_dialog.h"
#include "ui/view_core.h"
#include "resources/string_ids.h"
#include "platform/ui/verify_gui.h"

namespace {

constexpr uint64_t kMaxSendSize = 70ull * 1024 * 1024;  // 70 MiB and more is refused
constexpr char16_t kStartFolder[] = u"\\My Documents\\";

// The dialog's filter for a kind of file: label and patterns, each ended by '\0'.
WString FileFilter(int fileKind) {
    const auto pair = [](WStringView label, WStringView patterns) {
        WString s(label);
        s += u'\0';
        s += patterns;
        s += u'\0';
        return s;
    };
    switch (fileKind) {
    case 0: return {};
    case 1:
        return pair(u"Bitmap files", u"*.bmp") + pair(u"JPEG files", u"*.jpg") + pair(u"GIF files", u"*.gif") +
               pair(u"PNG files", u"*.png") + pair(u"All image files", u"*.bmp;*.jpg;*.gif;*.png");
    case 2:
        return pair(u"MP3 file", u"*.mp3") + pair(u"Wave sound", u"*.wav") + pair(u"MIDI sequence", u"*.mid") +
               pair(u"All music formats", u"*.mp3;*.wav;*.mid");
    case 3:
        return pair(u"Avi files", u"*.avi") + pair(u"MPEG-4 files", u"*.mp4") +
               pair(u"All video formats", u"*.avi;*.mp4");
    default: return pair(u"All files", u"*.*");
    }
}

}  // namespace

bool CVelmoModule::ChooseFileToSend(int fileKind, WString& path) {
    VERIFY_GUI_THREAD();
    wnd::OPENFILENAME ofn;
    ofn.hwndOwner = viewCore_ ? viewCore_->GetCurrentTopWindow() : nullptr;
    ofn.lpstrFilter = FileFilter(fileKind);
    ofn.lpstrInitialDir = kStartFolder;
    ofn.Flags = wnd::OFN_FILEMUSTEXIST | wnd::OFN_PATHMUSTEXIST;
    ui::CMessageBoxLock noBoxesOver;  // another thread's box waits until the dialog has closed
    if (!wnd::GetOpenFileName(&ofn) || ofn.lpstrFile.empty()) return false;
    path = ofn.lpstrFile;
    return true;
}

bool CVelmoModule::SendFile(const WString& peer, int kind, int fileKind) {
    VERIFY_GUI_THREAD();
    if (!engine_ || State() == STATE_EXITING) return false;
    WString path;
    if (!ChooseFileToSend(fileKind, path)) return false;
    plat::fs::Handle file = plat::fs::kInvalidHandle;
    if (plat::fs::OpenFile(path, plat::fs::Access::Read, plat::fs::Disposition::OpenExisting, file) != 0) return false;
    uint64_t size = 0;
    const uint32_t failed = plat::fs::GetFileSize(file, size);
    plat::fs::CloseFile(file);
    if (failed) return false;
    if (size >= kMaxSendSize) {
        ShowError(res::kTextFileSizeIsToo);
        return false;
    }
    FileTransferInfo transfer;
    transfer.fileName = PathFileName(path);
    transfer.path = path;
    transfer.fileSize = static_cast<uint32_t>(size);
    transfer.kind = kind;
    transfer.peerId = peer;
    transfer.direction = 1;
    engine_->StartFileTransfer(transfer);
    return true;
}
