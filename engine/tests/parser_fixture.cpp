/*
 * Builds text messages for the parser and turns providers and raw bytes into the fixed text that
 * log lines are compared by.
 */
#include "engine/tests/parser_fixture.h"

namespace engine_test {

Bytes TextCommand(const std::string& body) {
    Wire wire;
    // The length is one byte, so a body may have at most 255 characters; "SD" becomes 'T', 2, 'S',
    // 'D'.
    wire.U8('T').U8(static_cast<uint32_t>(body.size())).Text(body);
    return wire.Get();
}

std::string FakeStore::Describe(const TWISPrProvider& p) {
    return std::to_string(p.id) + "|" + Narrow(p.name) + "|" + p.ssids + "|" + Narrow(p.text) + "|" +
           Narrow(p.connectedLogo) + "|" + Narrow(p.logo) + "|" + std::to_string(p.version) + "|" +
           std::to_string(p.loginFlag) + "|" + Narrow(p.userName) + "|" + Narrow(p.password) + "|" +
           std::to_string(p.credentialsVersion) + "|" + std::to_string(p.usedFlag);
}

std::string FakeHost::Hex(const uint8_t* data, uint32_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (uint32_t i = 0; i < length; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 15];
    }
    // No bytes become "-", so an empty item stays visible in the line.
    return text.empty() ? "-" : text;
}

}  // namespace engine_test
