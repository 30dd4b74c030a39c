#pragma once
// GIF decoding of the first frame, sized from the frame's own descriptor and refused before any pixel
// memory is taken when a side is longer than maxSide.
#include <SDL.h>

#include <cstddef>

namespace wnd {

// An ARGB8888 surface (transparent index as alpha 0), or null.
SDL_Surface* DecodeGifFirstFrame(const void* data, size_t size, int maxSide);

}  // namespace wnd
