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
    const std::string offer = transfers_->AddTransfer(info);
    callback_->OnFileTransferStarted(info);  // with the transfer id given to it
    if (offer.empty()) {
        EngineTrace("file offer refused: a name does not fit the offer");
        SendMessage(transfers_->RemoveTransfer(info.transferId));
        callback_->OnFileTransferCancelled(info.transferId, 1);
        return;
    }
    SendMessage(offer);
}

void CMessagingProtocol::OnFileTransferAccept(CFileTransferAcceptCommand* command) {
    FileTransferInfo& info = command->transfer;
    if (!command->accept) {
        transfers_->DropOffer(info.transferId);
        SendMessage(CFileTransferManager::Control(info.transferId, 3));
        return;
    }
    info.direction = 0;
    SendMessage(transfers_->AddTransfer(info));
}

void CMessagingProtocol::OnFileTransferCancel(CFileTransferCancelCommand* command) {
    const std::string message = transfers_->RemoveTransfer(command->transferId);
    if (message.empty()) return;  // no such transfer (any more)
    callback_->OnFileTransferCancelled(command->transferId, 0);
    SendMessage(message);
}

void CMessagingProtocol::OnFileTransferPause(CFileTransferPauseCommand* command) {
    SendMessage(transfers_->Pause(command->transferId));
}

void CMessagingProtocol::OnFileTransferResume(CFileTransferResumeCommand* command) {
    SendMessage(transfers_->Resume(command->transferId));
}

void CMessagingProtocol::OnSendChunk(CSendChunkEvent* event) {
    chunkPacing_.Wait(kChunkPacingMs);
    SendMessage(transfers_->SendChunk(event->transferId));
}

void CMessagingProtocol::HoldTransfers(bool inCall) {
    for (const std::string& message : transfers_->PauseAll(inCall)) SendMessage(message);
}

void CMessagingProtocol::OnChunkHeader(const uint8_t* header) {
    for (const std::string& message : transfers_->OnChunkHeader(header)) SendMessage(message);
}

void CMessagingProtocol::OnFirstChunk(uint8_t transferId, const uint8_t* data, uint32_t length) {
    SendMessage(transfers_->OnChunk(0, transferId, data, length));
}

void CMessagingProtocol::OnMiddleChunk(uint8_t stream, const uint8_t* data, uint32_t length) {
    SendMessage(transfers_->OnChunk(1, stream, data, length));
}

bool CMessagingProtocol::GetLastChunkSize(uint8_t stream, uint32_t& size) {
    return transfers_->GetLastChunkSize(stream, size);
}

void CMessagingProtocol::OnLastChunk(uint8_t stream, const uint8_t* data, uint32_t length) {
    SendMessage(transfers_->OnChunk(2, stream, data, length));
}

void CMessagingProtocol::OnFileOffer(const uint8_t* body, uint32_t length) {
    FileTransferInfo info;
    if (!CFileTransferManager::ReadOffer(body, length, info)) {
        EngineTrace("file offer dropped: it does not read as one");
        return;
    }
    // A second live transfer under one id would share the first one's chunks: refused before the
    // main program sees it, so that nothing is asked, saved or listed for it.
    if (!transfers_->TakeOffer(info.transferId)) {
        EngineTrace("file offer refused: a transfer of that id is live");
        SendMessage(CFileTransferManager::Control(info.transferId, 3));
        return;
    }
    callback_->OnFileTransferOffered(info);
}

void CMessagingProtocol::OnFileControl(uint8_t transferId, uint8_t code) {
    SendMessage(transfers_->OnControl(code, transferId));
}

bool CMessagingProtocol::GetFileDataSize(uint8_t transferId, uint32_t& size) {
    return transfers_->GetFileDataSize(transferId, size);
}

void CMessagingProtocol::OnFileData(uint8_t transferId, const uint8_t* data, uint32_t length) {
    SendMessage(transfers_->OnWholeFile(transferId, data, length));
}
