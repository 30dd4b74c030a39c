// File transfers of the protocol object: the transfer commands and the file messages and chunks the
// parser hands over.
#include "engine/file_transfer_manager.h"
#include "engine/messaging_protocol.h"

namespace {

// One chunk per event, and this pause before each, so that other commands and the session's
// messages interleave with the chunks of a transfer.
constexpr uint32_t kChunkPacingMs = 40;

}  // namespace

void CMessagingProtocol::OnFileTransferStart(CFileTransferStartCommand* command) {
    FileTransferInfo& info = command->transfer;
    info.direction = 1;
    const std::string offer = m_transfers->AddTransfer(info);
    m_callback->OnFileTransferStarted(info);  // with the transfer id given to it
    if (offer.empty()) {
        EngineTrace("file offer refused: a name does not fit the offer");
        SendMessage(m_transfers->RemoveTransfer(info.transferId));
        m_callback->OnFileTransferCancelled(info.transferId, 1);
        return;
    }
    SendMessage(offer);
}

void CMessagingProtocol::OnFileTransferAccept(CFileTransferAcceptCommand* command) {
    FileTransferInfo& info = command->transfer;
    if (!command->accept) {
        m_transfers->DropOffer(info.transferId);
        SendMessage(CFileTransferManager::Control(info.transferId, 3));
        return;
    }
    info.direction = 0;
    SendMessage(m_transfers->AddTransfer(info));
}

void CMessagingProtocol::OnFileTransferCancel(CFileTransferCancelCommand* command) {
    const std::string message = m_transfers->RemoveTransfer(command->transferId);
    if (message.empty()) return;  // no such transfer (any more)
    m_callback->OnFileTransferCancelled(command->transferId, 0);
    SendMessage(message);
}

void CMessagingProtocol::OnFileTransferPause(CFileTransferPauseCommand* command) {
    SendMessage(m_transfers->Pause(command->transferId));
}

void CMessagingProtocol::OnFileTransferResume(CFileTransferResumeCommand* command) {
    SendMessage(m_transfers->Resume(command->transferId));
}

void CMessagingProtocol::OnSendChunk(CSendChunkEvent* event) {
    m_chunkPacing.Wait(kChunkPacingMs);
    SendMessage(m_transfers->SendChunk(event->transferId));
}

void CMessagingProtocol::HoldTransfers(bool inCall) {
    for (const std::string& message : m_transfers->PauseAll(inCall)) SendMessage(message);
}

void CMessagingProtocol::OnChunkHeader(const uint8_t* header) {
    for (const std::string& message : m_transfers->OnChunkHeader(header)) SendMessage(message);
}

void CMessagingProtocol::OnFirstChunk(uint8_t transferId, const uint8_t* data, uint32_t length) {
    SendMessage(m_transfers->OnChunk(0, transferId, data, length));
}

void CMessagingProtocol::OnMiddleChunk(uint8_t stream, const uint8_t* data, uint32_t length) {
    SendMessage(m_transfers->OnChunk(1, stream, data, length));
}

bool CMessagingProtocol::GetLastChunkSize(uint8_t stream, uint32_t& size) {
    return m_transfers->GetLastChunkSize(stream, size);
}

void CMessagingProtocol::OnLastChunk(uint8_t stream, const uint8_t* data, uint32_t length) {
    SendMessage(m_transfers->OnChunk(2, stream, data, length));
}

void CMessagingProtocol::OnFileOffer(const uint8_t* body, uint32_t length) {
    FileTransferInfo info;
    if (!CFileTransferManager::ReadOffer(body, length, info)) {
        EngineTrace("file offer dropped: it does not read as one");
        return;
    }
    // A second live transfer under one id would share the first one's chunks: refused before the
    // main program sees it, so that nothing is asked, saved or listed for it.
    if (!m_transfers->TakeOffer(info.transferId)) {
        EngineTrace("file offer refused: a transfer of that id is live");
        SendMessage(CFileTransferManager::Control(info.transferId, 3));
        return;
    }
    m_callback->OnFileTransferOffered(info);
}

void CMessagingProtocol::OnFileControl(uint8_t transferId, uint8_t code) {
    SendMessage(m_transfers->OnControl(code, transferId));
}

bool CMessagingProtocol::GetFileDataSize(uint8_t transferId, uint32_t& size) {
    return m_transfers->GetFileDataSize(transferId, size);
}

void CMessagingProtocol::OnFileData(uint8_t transferId, const uint8_t* data, uint32_t length) {
    SendMessage(m_transfers->OnWholeFile(transferId, data, length));
}
