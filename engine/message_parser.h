#pragma once
// Cuts the server's TCP stream into messages and hands each to its handler. The stream is read in
// three stages: a two-byte header [type][sub], a first part whose size the type decides, and a body.
// The session's read routine fills GetBuffer() with at most GetMissing() bytes and reports them with
// OnReceived; a stage runs as soon as its bytes are complete (at once for an item of zero bytes).
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/audio_device.h"
#include "engine/message_parser_host.h"
#include "engine/tcp_connection_callback.h"

// Largest bodies accepted from the server; a longer one is refused before anything is allocated.
struct MessageParserLimits {
    uint32_t chat = 1u << 20;       // 'I'
    uint32_t addon = 1u << 20;      // 'm'
    uint32_t audioFile = 8u << 20;  // 'R'
    uint32_t update = 32u << 20;    // 'U'
    uint32_t fileData = 32u << 20;  // 'B' 'L' and 'i' 'd' bodies sized by the file-transfer manager
};

class CMessageParser {
public:
    enum Stage { STAGE_HEADER = 0, STAGE_FIRST_PART = 1, STAGE_BODY = 2 };

    CMessageParser(IMessageParserHost* host, CTCPSocketConnectionCallback* connection,
                   const uint16_t* frameSizes = nullptr);
    CMessageParser(const CMessageParser&) = delete;
    CMessageParser& operator=(const CMessageParser&) = delete;

    // Back to a new header; nothing of a partial message is kept.
    void Reset();
    void SetLimits(const MessageParserLimits& limits) { limits_ = limits; }
    // The receiver of incoming audio while a call's media runs; null drops audio records.
    void SetAudioReceiver(IAudioDataCallback* receiver) { audioReceiver_ = receiver; }
    // The audio client's table of 18 frame sizes indexed by codec kind.
    void SetFrameSizes(const uint16_t* frameSizes) { frameSizes_ = frameSizes; }

    uint8_t* GetBuffer() { return buffer_.get() + received_; }
    uint32_t GetMissing() const { return expected_ - received_; }
    // count bytes were written to GetBuffer(); runs every stage that became complete. False when a
    // message is refused: the session must then reconnect.
    bool OnReceived(uint32_t count);
    // Copies a piece of the stream through the stages; false as OnReceived.
    [[nodiscard]] bool Feed(const uint8_t* data, size_t length);

    Stage GetStage() const { return stage_; }

    [[nodiscard]] bool ParseHeader();
    bool ParseLength();
    [[nodiscard]] bool ParseBody();

    void OnTextCommand(std::string_view body);
    void OnEncryptedMessage(uint8_t* body, uint32_t length);
    void OnHotspotProviders(uint8_t subType, const uint8_t* body, uint32_t length);

    static int ParseStatusWord(std::string_view text);
    static int ParseNetworkWord(std::string_view text);
    // The 'A' record length for a codec byte, with the given frame-size table (may be null).
    static uint32_t AudioRecordLength(uint8_t codec, const uint16_t* frameSizes);

private:
    [[nodiscard]] bool Expect(uint32_t count);
    void OnPresence(uint8_t kind, std::string_view id, std::string_view status, std::string_view network,
                    bool hasNetwork, std::string_view name);
    void OnChat(const uint8_t* body, uint32_t length);
    void OnTyping(const uint8_t* body, uint32_t length);
    void OnDirectPathControl(const uint8_t* body, uint32_t length);
    [[nodiscard]] bool ExpectBody(uint32_t length, uint32_t limit);
    IMessagingEngineCallback* Callback() { return host_->GetCallback(); }

    IMessageParserHost* host_;
    CTCPSocketConnectionCallback* connection_;
    const uint16_t* frameSizes_;
    IAudioDataCallback* audioReceiver_ = nullptr;
    MessageParserLimits limits_;
    Stage stage_ = STAGE_HEADER;
    uint8_t type_ = 0;
    uint8_t subType_ = 0;
    std::unique_ptr<uint8_t[]> buffer_;
    uint32_t capacity_ = 0;
    uint32_t expected_ = 0;
    uint32_t received_ = 0;
    uint8_t chunkTransferId_ = 0;  // from a 'B' 'F' header
    uint8_t streamId_ = 0;         // from a 'B' 'L' or 'i' 'd' first part
};
