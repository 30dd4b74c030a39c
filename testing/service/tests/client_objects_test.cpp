/*
 * Feeds hand-built "SC" bodies to ReadClientMessage, checking that it decodes a complete one and
 * rejects malformed ones outright rather than returning part of them.
 */
#include "testing/service/client_objects.h"

#include <gtest/gtest.h>

using namespace velmo::service;

namespace {

// "SC" to channel 301 with one argument (type 12, empty name) around an Int "n" of 5.
std::string WrappedInt() { return std::string("SC\x2D\x01\x01\x0C\x00\x00\x00\x00\x00\x01\x00n\x05\x00\x00\x00", 18); }

TEST(ClientObjectsTest, ReadsAWellFormedMessageWithOrWithoutItsPadding) {
    // Two trailing zeros are tolerated as padding; the next test shows a trailing 0x01 is not.
    for (const std::string& body : {WrappedInt(), WrappedInt() + std::string(2, '\0')}) {
        const auto message = ReadClientMessage(body);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->first, 301);
        ASSERT_EQ(message->objects.size(), 1u);
        EXPECT_EQ(Describe(message->objects[0]), "12 \"\" (0 \"n\" 5)");
    }
}

TEST(ClientObjectsTest, RefusesWhatTheServerCannotReadWhole) {
    std::string deep = "SC\x2D\x01\x01";
    // Forty nested type 12 wrappers of 4 bytes each, closed by an unnamed Int of 0. The bytes are
    // otherwise complete, so only the depth can cause the refusal.
    for (int i = 0; i < 40; ++i) deep += std::string("\x0C\x00\x00\x00", 4);
    deep += std::string("\x00\x00\x00\x00\x00\x00\x00\x00", 8);
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"cut short", WrappedInt().substr(0, 15)},
        {"bytes after the last object", WrappedInt() + "\x01"},
        {"a count beyond the objects", std::string("SC\x2D\x01\x02", 5) + WrappedInt().substr(5)},
        {"nested too deep", deep},
        {"another message", "GM\x2D\x01\x00"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ReadClientMessage(c.body)) << c.what;
    }
}

}  // namespace
