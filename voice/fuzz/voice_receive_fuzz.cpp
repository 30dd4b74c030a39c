// Received audio records of any shape through the receiving client and the speech decoder.
// Input: the codec byte, then the record from its time field.
#include <cstdint>
#include <cstring>
#include <memory>

#include "voice/audio_clients.h"
#include "voice/codec_adapter.h"

namespace {

struct Ignore : IErrorNotifier {
    void ReportError(int) override {}
};

// Decodes like the audio device's player, into a play-queue-sized slot.
struct DecodingPlayer : IAudioPlayer {
    DecodingPlayer() { codec.Init(0); }
    int Prepare() override { return 0; }
    int Start() override { return 0; }
    int Play(const uint8_t* frames, int length, int kind) override {
        int produced = sizeof slot;
        return codec.Decode(frames, length, slot, &produced, kind);
    }
    int Stop() override { return 0; }
    CDSPAMRAudioCodec codec;
    uint8_t slot[3200];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Ignore errors;
    static DecodingPlayer player;
    static CAudioClient* client = [] {
        auto* c = new CAudioClient(&errors);
        (void)c->Init(&player);  // the decoding player always starts
        c->StartCall();
        c->OnPlayerStarted(0);
        return c;
    }();
    if (size < 1) return 0;
    // The record in a block of exactly its size, so any read past its end is caught.
    size_t length = size - 1;
    std::unique_ptr<uint8_t[]> record(new uint8_t[length ? length : 1]);
    if (length) std::memcpy(record.get(), data + 1, length);
    client->OnAudioData(data[0], length ? record.get() : nullptr, int(length));
    client->OnFramePlayed(0);
    return 0;
}
