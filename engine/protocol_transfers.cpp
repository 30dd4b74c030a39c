// File transfers of the protocol object: the transfer commands and the file messages and chunks the
// parser hands over.
#include "engine/messaging_protocol.h"

// Until transfers are built, every request ends at once as failed, and every offer is refused.
void CMessagingProtocol::OnFileTransferStart(CFileTransferStartCommand* command) {
    EngineTrace("file transfer refused: not available in this build");
    m_callback->OnFileTransferCancelled(command->transfer.transferId, 1);
}

void CMessagingProtocol::OnFileTransferAccept(CFileTransferAcceptCommand* command) {
    EngineTrace("file transfer refused: not available in this build");
    m_callback->OnFileTransferCancelled(command->transfer.transferId, 1);
}

void CMessagingProtocol::OnFileTransferCancel(CFileTransferCancelCommand* command) {
    m_callback->OnFileTransferCancelled(command->transferId, 0);
}

void CMessagingProtocol::OnFileTransferPause(CFileTransferPauseCommand*) {
    EngineTrace("file transfer pause refused: not available in this build");
}

void CMessagingProtocol::OnFileTransferResume(CFileTransferResumeCommand*) {
    EngineTrace("file transfer resume refused: not available in this build");
}

void CMessagingProtocol::OnSendChunk(CSendChunkEvent*) {}

void CMessagingProtocol::HoldTransfers(bool) {}

void CMessagingProtocol::OnChunkHeader(const uint8_t*) {}

void CMessagingProtocol::OnFirstChunk(uint8_t, const uint8_t*, uint32_t) {}

void CMessagingProtocol::OnMiddleChunk(uint8_t, const uint8_t*, uint32_t) {}

bool CMessagingProtocol::GetLastChunkSize(uint8_t, uint32_t&) { return false; }

void CMessagingProtocol::OnLastChunk(uint8_t, const uint8_t*, uint32_t) {}

void CMessagingProtocol::OnFileOffer(const uint8_t*, uint32_t) { EngineTrace("file offer ignored: not available in this build"); }

void CMessagingProtocol::OnFileControl(uint8_t, uint8_t) {}

bool CMessagingProtocol::GetFileDataSize(uint8_t, uint32_t&) { return false; }

void CMessagingProtocol::OnFileData(uint8_t, const uint8_t*, uint32_t) {}
