// GIF through giflib's record reader: the frame's size is known before its rows are read, so a frame
// that declares a size far beyond its screen costs nothing.
#include "platform/ui/gif_decoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace wnd {

namespace {

// Turns a GIF held in memory into an ARGB surface. Input is a cursor over the caller's bytes,
// which giflib drains through ReadInput. DecodeGifFirstFrame walks the records in order, so a
// transparent index found in an extension is known by the time ReadFrame maps the colour indices
// of the first image. A failure on the way gives null, and the giflib handle is closed once it has
// been opened.
struct Input {
    const uint8_t* next;
    size_t left;
};

int ReadInput(GifFileType* gif, GifByteType* out, int wanted) {
    auto* in = static_cast<Input*>(gif->UserData);
    // With 4 bytes left, a request for 10 copies 4 and returns 4; the short count tells giflib
    // that the data has ended.
    const size_t n = std::min(in->left, size_t(std::max(wanted, 0)));
    std::memcpy(out, in->next, n);
    in->next += n;
    in->left -= n;
    return int(n);
}

// The transparent index of a graphic control extension, or -1.
int SkipExtension(GifFileType* gif, int* transparent) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) return GIF_ERROR;
    while (block) {
        // block[0] is the length of the data after it, so 4 or more makes block[4] readable. Bit 0
        // of block[1] says whether that index is in use; a later control block without the bit
        // resets it to -1.
        if (code == GRAPHICS_EXT_FUNC_CODE && block[0] >= 4) *transparent = (block[1] & 1) ? block[4] : -1;
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return GIF_ERROR;
    }
    return GIF_OK;
}

SDL_Surface* ReadFrame(GifFileType* gif, int maxSide, int transparent) {
    if (DGifGetImageDesc(gif) != GIF_OK) return nullptr;
    const int width = gif->Image.Width, height = gif->Image.Height;
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide) return nullptr;
    // The frame's own colour table takes precedence over the one shared by the screen.
    const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    if (!map) return nullptr;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return nullptr;
    std::vector<GifPixelType> line(size_t(width), 0);
    // Interlaced frames store rows in four passes.
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const int passes = gif->Image.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = passes == 1 ? 0 : kStart[pass], step = passes == 1 ? 1 : kStep[pass];
        // For an interlaced frame of 10 rows the passes fill rows 0 and 8, then 4, then 2 and 6,
        // then the odd rows.
        for (int y = start; y < height; y += step) {
            if (DGifGetLine(gif, line.data(), width) != GIF_OK) {
                SDL_FreeSurface(surface);
                return nullptr;
            }
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch);
            for (int x = 0; x < width; ++x) {
                const int index = line[size_t(x)];
                // An index is never negative, so -1 for transparent matches no pixel.
                if (index == transparent) {
                    row[x] = 0;
                } else if (index < map->ColorCount) {
                    const GifColorType& c = map->Colors[index];
                    row[x] = 0xFF000000u | uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue;
                } else {
                    // An index beyond the table becomes opaque black, which avoids a read past the
                    // end of Colors.
                    row[x] = 0xFF000000u;
                }
            }
        }
    }
    return surface;
}

}  // namespace

SDL_Surface* DecodeGifFirstFrame(const void* data, size_t size, int maxSide) {
    Input in{static_cast<const uint8_t*>(data), size};
    int error = 0;
    GifFileType* gif = DGifOpen(&in, ReadInput, &error);
    if (!gif) return nullptr;
    SDL_Surface* frame = nullptr;
    int transparent = -1;
    GifRecordType type;
    while (!frame && DGifGetRecordType(gif, &type) == GIF_OK) {
        if (type == EXTENSION_RECORD_TYPE) {
            if (SkipExtension(gif, &transparent) != GIF_OK) break;
        } else if (type == IMAGE_DESC_RECORD_TYPE) {
            frame = ReadFrame(gif, maxSide, transparent);
            if (!frame) break;
        } else {
            break;
        }
    }
    DGifCloseFile(gif, &error);
    return frame;
}

}  // namespace wnd
