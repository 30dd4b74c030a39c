// The file-transfer manager, the real one, driven by any sequence of what a peer can send (offers,
// chunk headers, chunks of every kind, whole files, control codes) mixed with the user's pauses,
// resumes and cancels and the chunk pump. Offered names never leave their folder, every chunk plan
// holds its file, and nothing crashes or reads outside what it was given.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/command_queue.h"
#include "engine/commands.h"
#include "engine/file_transfer_manager.h"
#include "engine/fuzz/null_callback.h"
#include "platform/fs/device_path.h"
#include "testing/support/temp_root.h"

namespace {

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t U32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= uint32_t(Byte()) << (8 * i);
        return value;
    }
    // The next bytes, at most `most`, as a copy of exactly their size.
    std::vector<uint8_t> Bytes(size_t most) {
        const size_t count = std::min<size_t>(most, size_ - std::min(at_, size_));
        std::vector<uint8_t> out(data_ + at_, data_ + at_ + count);
        at_ += count;
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

void CheckPlan(uint32_t size) {
    const FileTransferPlan plan = FileTransferPlan::For(size);
    if (plan.chunkCount == 0) __builtin_trap();
    if (plan.firstChunkSize == 0) {
        if (plan.chunkCount != 1) __builtin_trap();
        return;
    }
    // The chunks' data adds up to the file.
    const uint64_t data = uint64_t(FileTransferPlan::kFirstData) +
                          uint64_t(plan.chunkCount - 2) * plan.middleChunkSize + plan.lastChunkSize;
    if (plan.chunkCount < 2 || data != size) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static velmo::test::TempRoot root;
    if (size > 1u << 15) return 0;
    Input in(data, size);
    {
        const std::string folder = plat::fs::ToRealPath(u"\\Transfers");
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/out.bin", std::ios::binary) << std::string(in.Byte() * 97u, 'o');
    }
    NullCallback callback;
    CCommandQueue queue;
    CFileTransferManager manager(&callback, &queue);
    for (int step = 0; step < 200 && !in.Empty(); ++step) {
        const uint8_t op = in.Byte();
        const uint8_t id = in.Byte() % 8;
        switch (op % 12) {
        case 0: {  // an offer of ours
            FileTransferInfo info;
            info.path = u"\\Transfers\\out.bin";
            info.fileName = u"out.bin";
            info.peerId = u"peer";
            info.direction = 1;
            manager.AddTransfer(info);
            break;
        }
        case 1: {  // an offer from the peer, accepted into the folder under the name it gives
            const std::vector<uint8_t> body = in.Bytes(in.Byte());
            FileTransferInfo info;
            if (!CFileTransferManager::ReadOffer(body.data(), uint32_t(body.size()), info)) break;
            if (info.fileName.find_first_of(u"\\/") != WString::npos || info.fileName == u"." || info.fileName == u"..")
                __builtin_trap();
            info.path = u"\\Transfers\\In\\" + info.fileName;
            info.direction = 0;
            manager.AddTransfer(info);
            break;
        }
        case 2: {
            const std::vector<uint8_t> header = in.Bytes(12);
            if (header.size() == 12) manager.OnChunkHeader(header.data());
            break;
        }
        case 3:
        case 4: {
            const int kind = in.Byte() % 3;
            const uint8_t key = in.Byte();
            const std::vector<uint8_t> chunk = in.Bytes(size_t(in.Byte()) * 8);
            manager.OnChunk(kind, key, chunk.data(), uint32_t(chunk.size()));
            break;
        }
        case 5: {
            const std::vector<uint8_t> whole = in.Bytes(in.Byte());
            manager.OnWholeFile(id, whole.data(), uint32_t(whole.size()));
            break;
        }
        case 6: manager.OnControl(in.Byte(), id); break;
        case 7: manager.Pause(id); break;
        case 8: manager.Resume(id); break;
        case 9: manager.RemoveTransfer(id); break;
        case 10: {  // the chunk pump runs what is queued
            for (int i = 0; i < 64; ++i) {
                CCommand* command = queue.Pop();
                if (!command) break;
                const uint8_t transfer = static_cast<CSendChunkEvent*>(command)->transferId;
                delete command;
                manager.SendChunk(transfer);
            }
            break;
        }
        default: {
            uint32_t value = 0;
            (void)manager.GetLastChunkSize(in.Byte(), value);
            (void)manager.GetFileDataSize(id, value);
            CheckPlan(in.U32() % (70u << 20));  // the program sends files under 70 MiB
            manager.PauseAll(in.Byte() & 1);
            break;
        }
        }
    }
    manager.DropAll();
    while (CCommand* command = queue.Pop()) delete command;
    return 0;
}
