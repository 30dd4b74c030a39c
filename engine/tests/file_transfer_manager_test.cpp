// The transfer manager on its own: the chunk plan, the pump that sends each chunk once, the
// receiver that writes each chunk once and keeps an older file until the new one is whole, and
// offers read from hostile bytes.
#include "engine/file_transfer_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/command_queue.h"
#include "engine/tests/recording_callback.h"
#include "engine/tests/test_bytes.h"
#include "platform/fs/device_path.h"
#include "testing/support/temp_root.h"

using testbytes::ToHex;

namespace {

std::string Contents(const std::u16string& path) {
    std::ifstream in(plat::fs::ToRealPath(path), std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<missing>";
}

void Write(const std::u16string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(plat::fs::ToRealPath(path)).parent_path());
    std::ofstream(plat::fs::ToRealPath(path), std::ios::binary) << bytes;
}

std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
    return bytes;
}

TEST(FileTransferPlanTest, ChunkSizesAndCounts) {
    struct Case {
        uint32_t size;
        uint16_t first, count, last;
    };
    const Case cases[] = {
        {0, 0, 1, 0},       {1, 0, 1, 0},       {1185, 0, 1, 0},           {1186, 0, 1, 0},       {1187, 1189, 2, 1},
        {1188, 1189, 2, 2}, {1189, 1189, 2, 3}, {1190, 1189, 2, 4},        {2383, 1189, 2, 1197}, {2384, 1189, 3, 1},
        {2385, 1189, 3, 2}, {2386, 1189, 3, 3}, {1000000, 1189, 836, 516},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const FileTransferPlan plan = FileTransferPlan::For(c.size);
        EXPECT_EQ(plan.firstChunkSize, c.first);
        EXPECT_EQ(plan.chunkCount, c.count);
        EXPECT_EQ(plan.lastChunkSize, c.last);
    }
}

class FileTransferManagerTest : public ::testing::Test {
protected:
    // Runs the queued chunk events; the messages they give, by their two letters.
    std::vector<std::string> Pump() {
        std::vector<std::string> sent;
        while (CCommand* command = queue.Pop()) {
            const uint8_t id = static_cast<CSendChunkEvent*>(command)->transferId;
            delete command;
            const std::string message = manager.SendChunk(id);
            if (!message.empty()) sent.push_back(message.substr(0, 2));
        }
        return sent;
    }

    velmo::test::TempRoot root;
    engine_test::RecordingCallback callback;
    CCommandQueue queue;
    CFileTransferManager manager{&callback, &queue};
};

TEST_F(FileTransferManagerTest, SenderSendsEachChunkOnceWhateverResumesItGets) {
    Write(u"\\Out\\a.bin", Pattern(2386));
    FileTransferInfo info;
    info.path = u"\\Out\\a.bin";
    info.fileName = u"a.bin";
    info.peerId = u"bob";
    info.kind = 0x103;
    info.direction = 1;
    const std::string offer = manager.AddTransfer(info);
    EXPECT_EQ(info.transferId, 1);
    EXPECT_EQ(ToHex(offer), "69 62 0F 00 01 03 62 6F 62 3A 52 09 00 00 61 2E 62 69 6E");

    manager.OnControl(1, 1);  // accepted
    EXPECT_EQ(queue.GetCount(), 1u);
    // Pause and resume while an event waits: still one event, one chain of chunks.
    EXPECT_EQ(ToHex(manager.Pause(1)), "69 63 02 01 04");
    EXPECT_EQ(ToHex(manager.Resume(1)), "69 63 02 01 05");
    manager.OnControl(14, 1);
    manager.PauseAll(true);
    manager.PauseAll(false);
    EXPECT_EQ(queue.GetCount(), 1u);
    EXPECT_EQ(Pump(), (std::vector<std::string>{"BF", "BM", "BL"}));
    // After the last chunk nothing starts the pump again; completion is the receiver's word.
    manager.Pause(1);
    manager.Resume(1);
    manager.OnControl(16, 1);
    EXPECT_EQ(queue.GetCount(), 0u);
    EXPECT_EQ(manager.SendChunk(1), "");
    EXPECT_EQ(ToHex(manager.OnControl(10, 1)), "69 63 02 01 02");
    const auto calls = callback.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "TransferProgress 1 33"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "TransferProgress 1 100"), 1);
    EXPECT_EQ(calls.back(), "TransferCompleted 1");
}

TEST_F(FileTransferManagerTest, ReceiverWritesEachChunkOnceAndKeepsTheOlderFileUntilComplete) {
    const std::string bytes = Pattern(2386);
    Write(u"\\In\\x.bin", "older");
    FileTransferInfo info;
    info.transferId = 9;
    info.fileSize = 2386;
    info.path = u"\\In\\x.bin";
    EXPECT_EQ(ToHex(manager.AddTransfer(info)), "69 63 02 09 01");
    const uint8_t header[12] = {44, 0xA5, 0x04, 0xAD, 0x04, 3, 0, 3, 0, 'i', 'd', 9};
    manager.OnChunkHeader(header);
    auto data = [&](size_t from) { return reinterpret_cast<const uint8_t*>(bytes.data() + from); };
    EXPECT_EQ(manager.OnChunk(0, 9, data(0), 1186), "");
    EXPECT_EQ(manager.OnChunk(1, 44, data(1186), 1197), "");
    EXPECT_EQ(manager.OnChunk(1, 44, data(1186), 1197), "");  // a repeat is not written
    EXPECT_EQ(manager.OnChunk(0, 9, data(0), 1186), "");
    EXPECT_EQ(Contents(u"\\In\\x.bin"), "older");
    uint32_t size = 0;
    ASSERT_TRUE(manager.GetLastChunkSize(44, size));
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(ToHex(manager.OnChunk(2, 44, data(2383), 3)), "69 63 02 09 0A");
    EXPECT_TRUE(Contents(u"\\In\\x.bin") == bytes);
    // Removed, its last chunk can still be sized, so that a late one is skipped whole.
    ASSERT_TRUE(manager.GetLastChunkSize(44, size));
    EXPECT_EQ(manager.OnChunk(2, 44, data(2383), 3), "");

    // Cancelled half-way: the file of that name is as it was, and no partial file is left.
    Write(u"\\In\\y.bin", "keep me");
    info.transferId = 10;
    info.path = u"\\In\\y.bin";
    manager.AddTransfer(info);
    const uint8_t header2[12] = {45, 0xA5, 0x04, 0xAD, 0x04, 3, 0, 3, 0, 'i', 'd', 10};
    manager.OnChunkHeader(header2);
    manager.OnChunk(0, 10, data(0), 1186);
    EXPECT_EQ(ToHex(manager.RemoveTransfer(10)), "69 63 02 0A 02");
    EXPECT_EQ(Contents(u"\\In\\y.bin"), "keep me");
    EXPECT_FALSE(std::filesystem::exists(plat::fs::ToRealPath(u"\\In\\y.bin.part")));
}

// Two senders that use the same transfer id through a server that does not renumber: the second
// offer is refused while the first is live, and the first's chunks and files stay its own.
TEST_F(FileTransferManagerTest, SecondLiveIncomingTransferOfAnIdIsRefused) {
    const std::string bytes = Pattern(2386);
    auto data = [&](size_t from) { return reinterpret_cast<const uint8_t*>(bytes.data() + from); };
    Write(u"\\In\\z.bin", "older");
    FileTransferInfo first;
    first.transferId = 5;
    first.fileSize = 2386;
    first.path = u"\\In\\x.bin";
    ASSERT_EQ(ToHex(manager.AddTransfer(first)), "69 63 02 05 01");
    const uint8_t header[12] = {44, 0xA5, 0x04, 0xAD, 0x04, 3, 0, 3, 0, 'i', 'd', 5};
    manager.OnChunkHeader(header);
    EXPECT_EQ(manager.OnChunk(0, 5, data(0), 1186), "");
    ASSERT_TRUE(std::filesystem::exists(plat::fs::ToRealPath(u"\\In\\x.bin.part")));

    struct Case {
        const char* name;
        uint32_t size;
        std::u16string path;
    };
    const Case cases[] = {
        {"the same file name", 1000, u"\\In\\x.bin"},  // would remove the first's part file
        {"another file", 1000, u"\\In\\z.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileTransferInfo second;
        second.transferId = 5;
        second.fileSize = c.size;
        second.path = c.path;
        EXPECT_EQ(ToHex(manager.AddTransfer(second)), "69 63 02 05 03");
        // A whole file under that id is not the first's business: it is sized by the first.
        uint32_t size = 0;
        ASSERT_TRUE(manager.GetFileDataSize(5, size));
        EXPECT_EQ(size, 2386u);
    }
    EXPECT_EQ(Contents(u"\\In\\z.bin"), "older");
    EXPECT_TRUE(std::filesystem::exists(plat::fs::ToRealPath(u"\\In\\x.bin.part")));
    EXPECT_EQ(manager.OnChunk(1, 44, data(1186), 1197), "");
    EXPECT_EQ(ToHex(manager.OnChunk(2, 44, data(2383), 3)), "69 63 02 05 0A");
    EXPECT_TRUE(Contents(u"\\In\\x.bin") == bytes);
    EXPECT_EQ(Contents(u"\\In\\z.bin"), "older");

    // Once the first has ended, the id is free again.
    FileTransferInfo later;
    later.transferId = 5;
    later.fileSize = 10;
    later.path = u"\\In\\w.bin";
    EXPECT_EQ(ToHex(manager.AddTransfer(later)), "69 63 02 05 01");
}

// An offer reaches the main program only while its id is free: neither live nor awaiting the
// answer to an earlier offer. Either answer frees it; a live transfer holds it until it ends.
TEST_F(FileTransferManagerTest, AnOfferGoesOnOnlyWhileItsIdIsFree) {
    EXPECT_TRUE(manager.TakeOffer(4));
    EXPECT_FALSE(manager.TakeOffer(4)) << "the first offer awaits its answer";
    EXPECT_TRUE(manager.TakeOffer(5)) << "another id";
    manager.DropOffer(5);  // refused
    EXPECT_TRUE(manager.TakeOffer(5));
    manager.DropOffer(5);

    FileTransferInfo info;
    info.transferId = 4;
    info.fileSize = 3000;
    info.path = u"\\In\\o.bin";
    ASSERT_EQ(ToHex(manager.AddTransfer(info)), "69 63 02 04 01");
    EXPECT_FALSE(manager.TakeOffer(4)) << "live";
    EXPECT_EQ(ToHex(manager.RemoveTransfer(4)), "69 63 02 04 02");
    EXPECT_TRUE(manager.TakeOffer(4)) << "ended";
}

// Two senders whose transfers have different ids but the same stream number: later chunks name
// only the stream, so both fail, each sender is told, and neither file is written from the other's
// chunks.
TEST_F(FileTransferManagerTest, TwoIncomingTransfersOnOneStreamBothFail) {
    const std::string bytes = Pattern(2386);
    auto data = [&](size_t from) { return reinterpret_cast<const uint8_t*>(bytes.data() + from); };
    Write(u"\\In\\a.bin", "older a");
    for (uint8_t id : {6, 9}) {
        FileTransferInfo info;
        info.transferId = id;
        info.fileSize = 2386;
        info.path = id == 6 ? u"\\In\\a.bin" : u"\\In\\b.bin";
        ASSERT_EQ(ToHex(manager.AddTransfer(info)), std::string("69 63 02 ") + (id == 6 ? "06" : "09") + " 01");
    }
    const uint8_t first[12] = {44, 0xA5, 0x04, 0xAD, 0x04, 3, 0, 3, 0, 'i', 'd', 6};
    EXPECT_TRUE(manager.OnChunkHeader(first).empty());
    EXPECT_EQ(manager.OnChunk(0, 6, data(0), 1186), "");
    ASSERT_TRUE(std::filesystem::exists(plat::fs::ToRealPath(u"\\In\\a.bin.part")));

    const uint8_t second[12] = {44, 0xA5, 0x04, 0xAD, 0x04, 3, 0, 3, 0, 'i', 'd', 9};
    const auto sent = manager.OnChunkHeader(second);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(ToHex(sent[0]), "69 63 02 06 07");
    EXPECT_EQ(ToHex(sent[1]), "69 63 02 09 07");
    const auto calls = callback.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "TransferCancelled 6 1"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "TransferCancelled 9 1"), calls.end());

    // What is still under way is skipped; nothing is written.
    EXPECT_EQ(manager.OnChunk(0, 9, data(0), 1186), "");
    EXPECT_EQ(manager.OnChunk(1, 44, data(1186), 1197), "");
    EXPECT_EQ(manager.OnChunk(2, 44, data(2383), 3), "");
    EXPECT_FALSE(std::filesystem::exists(plat::fs::ToRealPath(u"\\In\\a.bin.part")));
    EXPECT_FALSE(std::filesystem::exists(plat::fs::ToRealPath(u"\\In\\b.bin.part")));
    EXPECT_FALSE(std::filesystem::exists(plat::fs::ToRealPath(u"\\In\\b.bin")));
    EXPECT_EQ(Contents(u"\\In\\a.bin"), "older a");
    EXPECT_EQ(callback.Calls().size(), calls.size()) << "nothing more reported";
}

// The receiver's own pause tells the sender nothing and only marks the transfer: the next chunk
// written sets it running again. The sender's pause goes to the receiver.
TEST_F(FileTransferManagerTest, ReceiversPauseTellsNobodyAndEndsWithTheNextChunk) {
    const std::string bytes = Pattern(1186 + 2 * 1197 + 5);  // four chunks
    Write(u"\\In\\p.bin", "older");
    auto data = [&](size_t from) { return reinterpret_cast<const uint8_t*>(bytes.data() + from); };
    FileTransferInfo info;
    info.transferId = 3;
    info.fileSize = static_cast<uint32_t>(bytes.size());
    info.path = u"\\In\\p.bin";
    ASSERT_EQ(ToHex(manager.AddTransfer(info)), "69 63 02 03 01");
    const uint8_t header[12] = {7, 0xA5, 0x04, 0xAD, 0x04, 4, 0, 5, 0, 'i', 'd', 3};
    manager.OnChunkHeader(header);
    EXPECT_EQ(manager.OnChunk(0, 3, data(0), 1186), "");

    EXPECT_EQ(manager.Pause(3), "") << "no message to the sender";
    EXPECT_EQ(callback.Calls().back(), "TransferPaused 3");
    EXPECT_EQ(manager.Pause(3), "");
    const auto calls = callback.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "TransferPaused 3"), 1) << "paused once";
    // The pause does not hold the chunks back: the next one is written and the transfer runs.
    EXPECT_EQ(manager.OnChunk(1, 7, data(1186), 1197), "");
    EXPECT_EQ(callback.Calls().back(), "TransferProgress 3 50");
    EXPECT_EQ(manager.Resume(3), "") << "nothing left to resume";
    EXPECT_EQ(callback.Calls().back(), "TransferProgress 3 50");
    // Paused again, resumed by the user: still nothing sent.
    EXPECT_EQ(manager.Pause(3), "");
    EXPECT_EQ(manager.Resume(3), "");
    EXPECT_EQ(callback.Calls().back(), "TransferResumed 3");
    EXPECT_EQ(manager.OnChunk(1, 7, data(1186 + 1197), 1197), "");
    EXPECT_EQ(manager.Pause(3), "");
    EXPECT_EQ(ToHex(manager.OnChunk(2, 7, data(1186 + 2 * 1197), 5)), "69 63 02 03 0A");
    EXPECT_TRUE(Contents(u"\\In\\p.bin") == bytes);
    EXPECT_EQ(callback.Calls().back(), "TransferCompleted 3");
}

TEST(FileTransferOfferTest, OffersReadFromTheirBytes) {
    struct Case {
        const char* name;
        std::string body;
        bool ok;
        int id, kind;
        std::u16string peer, file;
        uint32_t size;
    };
    const std::string size5("\x05\x00\x00\x00", 4);
    const Case cases[] = {
        {"plain", std::string("\x07\x01", 2) + "bob:" + size5 + "a.txt", true, 7, 1, u"bob", u"a.txt", 5},
        {"id and kind are ':'", "::bob:" + size5 + "b", true, 58, 58, u"bob", u"b", 5},
        {"directories and '..' go", std::string("\x01\x00", 2) + "bob:" + size5 + "..\\..\\Windows\\evil.exe", true, 1,
         0, u"bob", u"evil.exe", 5},
        {"control characters go", std::string("\x01\x00", 2) + "bob:" + size5 + "a\tb\x01.txt", true, 1, 0, u"bob",
         u"ab.txt", 5},
        {"only dots", std::string("\x01\x00", 2) + "bob:" + size5 + "..", true, 1, 0, u"bob", u"file", 5},
        {"no colon", std::string("\x01\x00", 2) + "bob", false, 0, 0, u"", u"", 0},
        {"size cut short", std::string("\x01\x00", 2) + "bob:\x05", false, 0, 0, u"", u"", 0},
        {"one byte", "\x01", false, 0, 0, u"", u"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileTransferInfo info;
        const bool ok = CFileTransferManager::ReadOffer(reinterpret_cast<const uint8_t*>(c.body.data()),
                                                        static_cast<uint32_t>(c.body.size()), info);
        ASSERT_EQ(ok, c.ok);
        if (!ok) continue;
        EXPECT_EQ(info.transferId, c.id);
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_TRUE(info.peerId == c.peer);
        EXPECT_TRUE(info.fileName == c.file) << engine_test::Narrow(info.fileName);
        EXPECT_EQ(info.fileSize, c.size);
        EXPECT_EQ(info.direction, 0);
    }
}

}  // namespace
