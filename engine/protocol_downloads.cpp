// Downloads of the protocol object: audio files, the update package and hotspot-provider logos.
#include "engine/messaging_protocol.h"

void CMessagingProtocol::OnDownloadAudioFile(CDownloadAudioFileCommand*) {}

bool CMessagingProtocol::MarkAudioDownloadStarted() {
    bool wasClear = !m_audioDownloadStarted;
    m_audioDownloadStarted = true;
    return wasClear;
}

void CMessagingProtocol::OnAudioFile(int, const uint8_t*, uint32_t) {}

void CMessagingProtocol::OnUpdatePackage(const uint8_t*, uint32_t) {}

void CMessagingProtocol::StoreHotspotProviderLogo(const TWISPrProvider&, const uint8_t*, uint32_t, const uint8_t*,
                                                  uint32_t) {}

void CMessagingProtocol::RemoveHotspotProvider(uint16_t) {}
