#include "platform/text/code_page.h"

#include <iconv.h>

#include <bit>
#include <cerrno>

namespace plat {

namespace {

constexpr const char* kAnsiName = "WINDOWS-1252";
constexpr const char* kUtf16Name = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// The five bytes Windows-1252 leaves undefined pass through as the same code points (U+0081 ...),
// as the device's own converter does, so that any byte string survives a round trip.
bool IsUndefinedAnsi(uint32_t c) { return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D; }

// One iconv descriptor per thread and direction; iconv state is not shared between threads.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (Ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    void Reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }
    // Converts as much as possible; returns the iconv result and leaves errno set on failure.
    size_t Convert(const char*& in, size_t& inLeft, char*& out, size_t& outLeft) {
        return iconv(cd_, const_cast<char**>(&in), &inLeft, &out, &outLeft);
    }

private:
    iconv_t cd_;
};

}  // namespace

std::string Utf16ToAnsi(WStringView text) {
    thread_local Converter conv(kAnsiName, kUtf16Name);
    std::string out;
    if (text.empty() || !conv.Ok()) return out;
    conv.Reset();
    out.resize(text.size());  // one byte per code unit at most
    const char* in = reinterpret_cast<const char*>(text.data());
    size_t inLeft = text.size() * sizeof(WChar);
    char* dst = out.data();
    size_t outLeft = out.size();
    while (inLeft > 0) {
        if (conv.Convert(in, inLeft, dst, outLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) break;  // cannot happen: the output is sized for the worst case
        // The character at `in` has no byte in the code page (or is an unpaired surrogate).
        const auto* unit = reinterpret_cast<const WChar*>(in);
        size_t skip = sizeof(WChar);
        if (unit[0] >= 0xD800 && unit[0] <= 0xDBFF && inLeft >= 2 * sizeof(WChar) && unit[1] >= 0xDC00 &&
            unit[1] <= 0xDFFF) {
            skip = 2 * sizeof(WChar);
        }
        *dst++ = IsUndefinedAnsi(unit[0]) ? static_cast<char>(unit[0]) : '?';
        --outLeft;
        in += skip;
        inLeft -= skip;
        conv.Reset();
    }
    out.resize(out.size() - outLeft);
    return out;
}

WString AnsiToUtf16(std::string_view text) {
    thread_local Converter conv(kUtf16Name, kAnsiName);
    WString out;
    if (text.empty() || !conv.Ok()) return out;
    conv.Reset();
    out.resize(text.size());  // every byte is one BMP character
    const char* in = text.data();
    size_t inLeft = text.size();
    char* dst = reinterpret_cast<char*>(out.data());
    size_t outLeft = out.size() * sizeof(WChar);
    while (inLeft > 0) {
        if (conv.Convert(in, inLeft, dst, outLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) break;
        const auto byte = static_cast<unsigned char>(*in);
        const WChar c = IsUndefinedAnsi(byte) ? byte : u'?';
        *reinterpret_cast<WChar*>(dst) = c;
        dst += sizeof(WChar);
        outLeft -= sizeof(WChar);
        ++in;
        --inLeft;
        conv.Reset();
    }
    out.resize(out.size() - outLeft / sizeof(WChar));
    return out;
}

}  // namespace plat
