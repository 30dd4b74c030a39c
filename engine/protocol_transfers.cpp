// File transfers of the protocol object: the transfer commands and the file messages and chunks the
// parser hands over.
#include "engine/messaging_protocol.h"

void CMessagingProtocol::OnFileTransferResume(CFileTransferResumeCommand*) {}

void CMessagingProtocol::OnFileTransferPause(CFileTransferPauseCommand*) {}

void CMessagingProtocol::OnFileTransferCancel(CFileTransferCancelCommand*) {}

void CMessagingProtocol::OnFileTransferAccept(CFileTransferAcceptCommand*) {}

void CMessagingProtocol::OnFileTransferStart(CFileTransferStartCommand*) {}

void CMessagingProtocol::OnSendChunk(CSendChunkEvent*) {}

void CMessagingProtocol::OnChunkHeader(const uint8_t*) {}

void CMessagingProtocol::OnFirstChunk(uint8_t, const uint8_t*, uint32_t) {}

void CMessagingProtocol::OnMiddleChunk(uint8_t, const uint8_t*, uint32_t) {}

bool CMessagingProtocol::GetLastChunkSize(uint8_t, uint32_t&) { return false; }

void CMessagingProtocol::OnLastChunk(uint8_t, const uint8_t*, uint32_t) {}

void CMessagingProtocol::OnFileOffer(const uint8_t*, uint32_t) {}

void CMessagingProtocol::OnFileControl(uint8_t, uint8_t) {}

bool CMessagingProtocol::GetFileDataSize(uint8_t, uint32_t&) { return false; }

void CMessagingProtocol::OnFileData(uint8_t, const uint8_t*, uint32_t) {}
