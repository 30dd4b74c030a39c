/*
 * Turns a GUID into its 38-character text in braces and back. Both directions share one fixed
 * layout, so text written by the first is accepted by the second, which also takes lower-case
 * digits and leaves the target untouched on failure.
 */
#include <cstdio>
#include <string>

#include "platform/shell/home_plugin.h"

namespace plat::com {

WString GuidToString(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.data1),
                  unsigned(g.data2), unsigned(g.data3), g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4],
                  g.data4[5], g.data4[6], g.data4[7]);
    return WString(text, text + 38);
}

bool GuidFromString(WStringView text, GUID* guid) {
    // Fixed layout: braces, 8-4-4-4-12 hex digits with dashes.
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') return false;
    uint8_t bytes[16];
    // Position 0 is the brace. The dashes at 9, 14, 19 and 24 fall between whole bytes, so they
    // are tested before a pair of digits: 1 + 32 digits + 4 dashes ends at 37, the closing brace.
    size_t at = 1;
    for (int i = 0; i < 16; ++i) {
        if (at == 9 || at == 14 || at == 19 || at == 24) {
            if (text[at] != u'-') return false;
            ++at;
        }
        int value = 0;
        for (int half = 0; half < 2; ++half, ++at) {
            const WChar c = text[at];
            int digit = -1;
            if (c >= u'0' && c <= u'9') digit = c - u'0';
            if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
            if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
            if (digit < 0) return false;
            value = value * 16 + digit;
        }
        bytes[i] = uint8_t(value);
    }
    if (at != 37) return false;
    // The text has the high byte first: 7F 0C 58 E9 gives 0x7F0C58E9.
    guid->data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    guid->data2 = uint16_t(bytes[4] << 8 | bytes[5]);
    guid->data3 = uint16_t(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i) guid->data4[i] = bytes[8 + i];
    return true;
}

}  // namespace plat::com
