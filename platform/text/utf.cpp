/*
 * Converts text between UTF-16 and UTF-8 in both directions by way of whole code points. Each loop
 * decodes one code point, puts U+FFFD in place of anything malformed and hands the result to the
 * append helper of the target encoding. The helpers check nothing, so the loops must pass them
 * only valid code points. Bad input neither stops a conversion nor reports an error.
 */
#include "platform/text/utf.h"

namespace plat {

namespace {
constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendUtf16(WString& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<WChar>(c);
    } else {
        // Taking off 0x10000 leaves 20 bits, ten for each surrogate: U+1F600 leaves 0xF600, which
        // gives D83D and DE00.
        c -= 0x10000;
        out += static_cast<WChar>(0xD800 + (c >> 10));
        out += static_cast<WChar>(0xDC00 + (c & 0x3FF));
    }
}
}  // namespace

std::string Utf16ToUtf8(WStringView text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            } else {
                c = kReplacement;
            }
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

WString Utf8ToUtf16(std::string_view text) {
    WString out;
    // No sequence yields more UTF-16 units than it has bytes, so the string does not grow again.
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t c = 0;
        // Smallest value that needs this length. C0 80 decodes to 0, which is below 0x80, so the
        // overlong form is refused.
        char32_t min = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1, c = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, c = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, c = b & 0x07, min = 0x10000;
        } else {
            AppendUtf16(out, kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        for (; j < text.size() && j <= i + extra; ++j) {
            const auto cb = static_cast<unsigned char>(text[j]);
            if ((cb & 0xC0) != 0x80) break;
            c = (c << 6) | (cb & 0x3F);
        }
        if (j != i + 1 + extra || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            AppendUtf16(out, kReplacement);
            // Resume at the byte that broke the sequence, since it may start a character: E2 82 41
            // gives one U+FFFD and then A.
            i = j > i + 1 ? j : i + 1;
            continue;
        }
        AppendUtf16(out, c);
        i = j;
    }
    return out;
}

}  // namespace plat
