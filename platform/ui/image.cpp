// Image decoding (PNG, JPEG, BMP through SDL2_image; GIF through giflib) with size caps, scaling and PNG output.
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/ui/gdi_internal.h"
#include "platform/ui/gif_decoder.h"

namespace wnd {

namespace {

// Takes image bytes to a bitmap in two stages: ReadImageSize reads the dimensions from the header
// alone, and DecodeImage runs a decoder once those pass the limits. LoadImageFile feeds file
// contents into the same path. ComposeImage then scales a bitmap over a solid colour into a new
// opaque one, and SaveBitmapPng writes a bitmap out.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// The bytes are joined as unsigned values, so a set top bit is never shifted into the sign of an
// int.
int32_t Le32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// The pitch counts bytes, so the row is found on a byte pointer before the cast. The caller must
// keep x and y inside a 32-bit surface.
uint32_t* Px(SDL_Surface* s, int x, int y) {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch) + x;
}

bool IsGif(const uint8_t* p, size_t size) {
    return size >= 10 && (std::memcmp(p, "GIF87a", 6) == 0 || std::memcmp(p, "GIF89a", 6) == 0);
}

}  // namespace

bool ReadImageSize(const void* data, size_t size, SIZE* out) {
    auto* p = static_cast<const uint8_t*>(data);
    if (!p) return false;
    if (size >= 24 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) {
        *out = SIZE{LONG(Be32(p + 16)), LONG(Be32(p + 20))};
        return true;
    }
    if (IsGif(p, size)) {
        *out = SIZE{Le16(p + 6), Le16(p + 8)};
        return true;
    }
    // 26 bytes reach the end of the height at offset 22. A BMP stored top row first has a negative
    // height, hence the absolute value.
    if (size >= 26 && p[0] == 'B' && p[1] == 'M') {
        *out = SIZE{Le32(p + 18), std::abs(Le32(p + 22))};
        return true;
    }
    if (size >= 4 && p[0] == 0xFF && p[1] == 0xD8) {
        size_t i = 2;
        // The furthest byte read in a pass is p[i + 8], the end of the frame width.
        while (i + 9 < size) {
            if (p[i] != 0xFF) return false;
            uint8_t marker = p[i + 1];
            // Extra 0xFF bytes may pad a marker, so they are stepped over one at a time.
            if (marker == 0xFF) {
                ++i;
                continue;
            }
            size_t len = Be16(p + i + 2);
            // C0 to CF are frame headers except C4, C8 and CC. In a frame header the height comes
            // before the width.
            bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (sof) {
                *out = SIZE{Be16(p + i + 7), Be16(p + i + 5)};
                return true;
            }
            // The length includes its own two bytes but not the marker. A segment at 2 with length
            // 16 puts the next marker at 20.
            if (len < 2) return false;
            i += 2 + len;
        }
    }
    return false;
}

HBITMAP DecodeImage(const void* data, size_t size, const ImageLimits& limits) {
    SIZE s;
    if (!data || size == 0 || size > limits.maxBytes || !ReadImageSize(data, size, &s)) return nullptr;
    if (s.cx <= 0 || s.cy <= 0 || s.cx > limits.maxSide || s.cy > limits.maxSide) return nullptr;
    SDL_Surface* argb;
    if (IsGif(static_cast<const uint8_t*>(data), size)) {
        // A GIF frame carries its own size, which the header check above does not see.
        argb = DecodeGifFirstFrame(data, size, limits.maxSide);
    } else {
        SDL_RWops* rw = SDL_RWFromConstMem(data, int(size));
        if (!rw) return nullptr;
        // The 1 makes SDL_image close rw, whether or not the load succeeds.
        SDL_Surface* img = IMG_Load_RW(rw, 1);
        if (!img) return nullptr;
        argb = SDL_ConvertSurfaceFormat(img, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(img);
    }
    if (!argb) return nullptr;
    if (argb->w > limits.maxSide || argb->h > limits.maxSide) {
        SDL_FreeSurface(argb);
        return nullptr;
    }
    auto* o = new GdiObject(GdiObject::Bitmap);
    o->surface = argb;
    // Makes ComposeImage take the top byte of a pixel as its alpha rather than assume 255.
    o->hasAlpha = true;
    return o;
}

HBITMAP LoadImageFile(const std::string& path, const ImageLimits& limits) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    in.seekg(0, std::ios::end);
    auto len = in.tellg();
    // tellg gives -1 on failure, so this test covers that as well as an empty file, before the
    // cast to size_t.
    if (len <= 0 || size_t(len) > limits.maxBytes) return nullptr;
    in.seekg(0);
    std::vector<char> bytes(static_cast<size_t>(len));
    if (!in.read(bytes.data(), len)) return nullptr;
    return DecodeImage(bytes.data(), bytes.size(), limits);
}

HBITMAP ComposeImage(HBITMAP image, int width, int height, COLORREF background) {
    if (!image || !image->surface || width <= 0 || height <= 0) return nullptr;
    HBITMAP out = CreateBitmap(width, height);
    if (!out) return nullptr;
    SDL_Surface* src = image->surface;
    SDL_Surface* dst = out->surface;
    // Source pixels per destination pixel. Shrinking 4 columns to 2 gives fx = 2, so column 0
    // samples at 0.5 * 2 - 0.5 = 0.5, an even mix of source columns 0 and 1.
    double fx = double(src->w) / width, fy = double(src->h) / height;
    uint32_t bg[3] = {GetRValue(background), GetGValue(background), GetBValue(background)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Bilinear sample at the destination pixel's centre, premultiplied by alpha.
            double sx = std::clamp((x + 0.5) * fx - 0.5, 0.0, double(src->w - 1));
            double sy = std::clamp((y + 0.5) * fy - 0.5, 0.0, double(src->h - 1));
            // At the last column or row the second neighbour falls back on the first.
            int x0 = int(sx), y0 = int(sy), x1 = std::min(x0 + 1, src->w - 1), y1 = std::min(y0 + 1, src->h - 1);
            double ax = sx - x0, ay = sy - y0;
            double acc[4] = {0, 0, 0, 0};
            const int xs[2] = {x0, x1}, ys[2] = {y0, y1};
            const double wx[2] = {1 - ax, ax}, wy[2] = {1 - ay, ay};
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    uint32_t p = *Px(src, xs[i], ys[j]);
                    double w = wx[i] * wy[j];
                    double a = (image->hasAlpha ? (p >> 24) : 255) / 255.0;
                    acc[0] += w * a * ((p >> 16) & 0xFF);
                    acc[1] += w * a * ((p >> 8) & 0xFF);
                    acc[2] += w * a * (p & 0xFF);
                    acc[3] += w * a;
                }
            uint32_t c[3];
            // The background fills the share that alpha leaves open: an alpha sum of 0.25 adds
            // three quarters of bg, and a wholly transparent sample gives bg itself.
            for (int k = 0; k < 3; ++k)
                c[k] = uint32_t(std::clamp(std::lround(acc[k] + (1 - acc[3]) * bg[k]), 0L, 255L));
            *Px(dst, x, y) = 0xFF000000u | c[0] << 16 | c[1] << 8 | c[2];
        }
    return out;
}

bool SaveBitmapPng(HBITMAP bitmap, const std::string& path) {
    if (!bitmap || !bitmap->surface) return false;
    return IMG_SavePNG(bitmap->surface, path.c_str()) == 0;
}

}  // namespace wnd
