// Downloads of the protocol object: audio files, the update package and hotspot-provider logos.
#include <algorithm>

#include "engine/message_encoder.h"
#include "engine/messaging_protocol.h"
#include "foundation/file.h"
#include "platform/base/clock.h"
#include "platform/base/log.h"

namespace {

constexpr const char16_t* kUpdatePackageName = u"velmo.cab";
constexpr const char16_t* kLogoFolder = u"WISPr\\";

WString JoinPath(const WString& directory, WStringView name) {
    WString path = directory;
    if (!path.empty() && path.back() != u'\\') path += u'\\';
    path.append(name);
    return path;
}

// A file name that names a file inside its folder: no directory part, no "..", no control character.
bool IsPlainFileName(const WString& name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    for (WChar c : name) {
        if (c < 0x20 || c == u'\\' || c == u'/' || c == u':') return false;
    }
    return true;
}

// Makes the folders that lead to a file, as far as they are missing (a fresh device has none of
// the install folder). One that cannot be made shows as the file's own write failure.
void MakeFoldersOf(const WString& path) {
    for (size_t at = path.find(u'\\', 1); at != WString::npos; at = path.find(u'\\', at + 1))
        (void)MakeDirectory(path.substr(0, at));
}

}  // namespace

void CMessagingProtocol::OnDownloadAudioFile(CDownloadAudioFileCommand* command) {
    // Sent at the next session start, in place of the login sequence.
    audioDownloads_.push_back({command->fileId, command->path});
}

bool CMessagingProtocol::MarkAudioDownloadStarted() {
    bool wasClear = !audioDownloadStarted_;
    audioDownloadStarted_ = true;
    return wasClear;
}

void CMessagingProtocol::OnAudioFile(int fileId, const uint8_t* data, uint32_t length) {
    for (auto it = audioDownloads_.begin(); it != audioDownloads_.end(); ++it) {
        if (it->id != fileId) continue;
        // A write failure of an audio file is not reported; the entry is done all the same.
        MakeFoldersOf(it->path);
        if (WriteToFile(it->path, data, length, false) != LIB_OK) EngineTrace("audio file not written");
        audioDownloads_.erase(it);
        break;
    }
    // Only the session that waits for its downloads goes on to its login sequence.
    if (!audioDownloads_.empty() || !loginAwaitsDownloads_) return;
    loginAwaitsDownloads_ = false;
    audioDownloadStarted_ = false;
    callback_->OnAudioFilesDownloaded();
    SendLoginSequence();
}

uint32_t CMessagingProtocol::WithinDownloadHold(uint32_t ms) const {
    if (!loginAwaitsDownloads_) return ms;
    const int32_t left = static_cast<int32_t>(downloadHoldDeadline_ - plat::GetTickCount());
    return left <= 0 ? 1 : std::min(ms, static_cast<uint32_t>(left));
}

// A server that leaves a request unanswered must not keep the session without its login sequence
// (no presence, privacy or providers). The missing files are dropped, so that the next session is
// not held for them again; the module's download wait is ended as after the last file.
bool CMessagingProtocol::EndDownloadHoldIfDue() {
    if (!loginAwaitsDownloads_ || static_cast<int32_t>(downloadHoldDeadline_ - plat::GetTickCount()) > 0) return false;
    plat::log::Write("engine", "%zu audio files unanswered: the login goes on without them", audioDownloads_.size());
    audioDownloads_.clear();
    loginAwaitsDownloads_ = false;
    const bool started = audioDownloadStarted_;
    audioDownloadStarted_ = false;
    if (started) callback_->OnAudioFilesDownloaded();
    SendLoginSequence();
    return true;
}

void CMessagingProtocol::OnUpdatePackage(const uint8_t* data, uint32_t length) {
    // Written under its fixed name and reported; opening it is the main program's decision.
    const WString path = JoinPath(params_.dataDirectory, kUpdatePackageName);
    const LibResultCode result = WriteToFile(path, data, length, false);
    callback_->OnUpdateDownloaded(result, path);
}

void CMessagingProtocol::StoreHotspotProviderLogo(const TWISPrProvider& provider, const uint8_t* logo,
                                                  uint32_t logoLength, const uint8_t* connectedLogo,
                                                  uint32_t connectedLogoLength) {
    const WString folder = JoinPath(params_.dataDirectory, kLogoFolder);
    if (MakeDirectory(folder) != LIB_OK) return;
    // Logo file names never leave the logo folder. A logo that cannot be stored is only missing:
    // the provider then shows the plain icon.
    if (logoLength > 0 && IsPlainFileName(provider.logo))
        (void)WriteToFile(folder + provider.logo, logo, logoLength, false);
    if (connectedLogoLength > 0 && IsPlainFileName(provider.connectedLogo))
        (void)WriteToFile(folder + provider.connectedLogo, connectedLogo, connectedLogoLength, false);
}

void CMessagingProtocol::RemoveHotspotProvider(uint16_t id) {
    IWISPrInfo* store = params_.hotspotProviders;
    if (!store) return;
    if (const TWISPrProvider* found = store->FindById(id)) {
        const WString folder = JoinPath(params_.dataDirectory, kLogoFolder);
        const WString logo = found->logo;
        const WString connectedLogo = found->connectedLogo;
        // Best effort: a logo left behind is only disk space, and is replaced by a later download.
        if (IsPlainFileName(logo)) (void)RemoveFile(folder + logo);
        if (IsPlainFileName(connectedLogo)) (void)RemoveFile(folder + connectedLogo);
    }
    // The provider stays on the device as a local one, with the user's credentials.
    store->Renumber(id);
}
