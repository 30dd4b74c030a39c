#include "testing/service/framing.h"

#include <gtest/gtest.h>

#include <string>

using namespace velmo::service;

namespace {

const uint8_t* Raw(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// A message with a length field counts as whole only once every byte it announces has arrived:
// a large chat comes in many reads.
TEST(FramingTest, AMessageIsWholeOnlyWithItsLastByte) {
    struct Case {
        const char* name;
        std::string message;  // the whole message
    };
    const Case cases[] = {
        {"chat, 4-byte length", std::string("I\x05\x00\x00\x00", 5) + "1bob:"},
        {"contact, 4-byte length", std::string("U\x03\x00\x00\x00", 5) + "abc"},
        {"search, 1-byte length", std::string("G\x04", 2) + "find"},
        {"sealed, 2-byte length", std::string("mT\x06\x00", 4) + "sealed"},
        {"keep-alive", "W"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t have = 0; have < c.message.size(); ++have)
            EXPECT_EQ(ClientMessageLength(Raw(c.message), have), kIncomplete) << have << " bytes";
        EXPECT_EQ(ClientMessageLength(Raw(c.message), c.message.size()), c.message.size());
        // What follows belongs to the next message.
        const std::string two = c.message + "W";
        EXPECT_EQ(ClientMessageLength(Raw(two), two.size()), c.message.size());
    }
}

TEST(FramingTest, UnknownOpcodesAndAbsurdLengthsAreRefused) {
    const std::string unknown = "~abc";
    EXPECT_EQ(ClientMessageLength(Raw(unknown), unknown.size()), kUnknown);
    const std::string huge = std::string("I\x00\x00\x00\x7F", 5);
    EXPECT_EQ(ClientMessageLength(Raw(huge), huge.size()), kUnknown);
}

}  // namespace
