// Downloads the engine makes for the program: the audio files and the update package.
#include <string>

#include "app/module/velmo_module.h"
#include "app/settings.h"
#include "platform/fs/files.h"
#include "platform/shell/installer.h"
#include "ui/gui_thread.h"
#include "ui/message_boxes.h"
#include "resources/string_ids.h"

namespace {

constexpr int kWaitAudioDownload = 4;
constexpr int kWaitUpgradeDownload = 5;
// The publisher's public key (PEM) that an update package must be signed with.
constexpr const char16_t* kPublisherKeyValue = u"UpdatePublisherKey";
constexpr const char16_t* kPackageName = u"velmo.cab";

}  // namespace

// A download's wait replaces whatever wait is up; only the download's own end closes it.
void CVelmoModule::OnAudioFilesDownloadStarted() {
    ui::CGuiThread::Post([this] {
        EndWait(downloadWait_.exchange(0));
        downloadWait_ = RequestWaitDialog(res::kTextDownloadingAudioFiles, kWaitAudioDownload, false, false);
    });
}

void CVelmoModule::OnAudioFilesDownloaded() {
    ui::CGuiThread::Post([this] { EndWait(downloadWait_.exchange(0)); });
}

void CVelmoModule::OnUpdateDownloadStarted() {
    ui::CGuiThread::Post([this] {
        EndWait(downloadWait_.exchange(0));
        downloadWait_ = RequestWaitDialog(res::kTextDownloadingUpgrade, kWaitUpgradeDownload, false, false);
    });
}

void CVelmoModule::OnUpdateDownloaded(int result, const WString& path) {
    ui::CGuiThread::Post([this, result, path] {
        EndWait(downloadWait_.exchange(0));
        if (State() != STATE_EXITING) InstallUpdate(result, path);
    });
}

void CVelmoModule::InstallUpdate(int result, const WString& path) {
    if (result != 0) {
        ShowError(ErrorTextId(result));
        return;
    }
    WString key;
    if (settings_->SettingsKey().IsOpen())
        (void)settings_->SettingsKey().QueryString(kPublisherKeyValue, key);  // none: the check below fails
    const std::string pem(key.begin(), key.end());                            // PEM is ASCII
    // The bytes checked are the bytes installed: the file is read once, and what was checked is
    // handed on, never the file by its name again.
    std::vector<uint8_t> content;
    const plat::shell::PackageCheck check = plat::shell::ReadSignedPackage(path, pem, content);
    (void)plat::fs::DeleteFile(path);  // only what was read is used; a leftover is replaced next time
    if (check != plat::shell::PackageCheck::Ok) {
        ShowError(res::kTextVersionUpgradeFailedContact);
        return;
    }
    ui::ShowInfoMessage(res::kTextVelmoVersionWillUpgrade);
    if (!plat::shell::OpenWithInstaller(kPackageName, content)) ShowError(res::kTextVersionUpgradeFailedContact);
    Exit(false);
}
