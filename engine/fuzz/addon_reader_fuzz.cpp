// Fuzz target for the reader of the server's add-on messages: any payload must neither crash, nor
// read out of bounds, nor overflow the stack on deep trees, nor allocate on a lying length.
#include <cstddef>
#include <cstdint>

#include "engine/addon_reader.h"

namespace {

class DeletingSink : public IAddonMessageSink {
public:
    void OnSubscribeResult(uint16_t, int, const WString&) override {}
    void OnMessage(MediaChannelMessageInfo* m) override { delete m; }
    void OnChannelAdded(MediaChannelInfo* c) override { delete c; }
    void OnChannelData(MediaChannelDataInfo* d) override { delete d; }
    void OnNoMessage(uint16_t) override {}
    void OnTrackingStart(uint8_t) override {}
    void OnTrackingStop() override {}
    void OnCommand(MediaChannelClientCommandExecution* x) override { delete x; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1u << 20) return 0;
    DeletingSink sink;
    (void)addon_wire::ReadServerMessage(data, static_cast<uint32_t>(size), sink);  // a refused input is a pass
    return 0;
}
