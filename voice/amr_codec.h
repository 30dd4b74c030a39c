#pragma once
// AMR-NB speech codec (bit-exact fixed point, on libopencore-amrnb) with single storage-format
// frames: a table-of-contents byte FT * 8 + 4 followed by the mode's payload.
#include <cstdint>

enum AmrMode { AMR_MR475 = 0, AMR_MR515, AMR_MR59, AMR_MR67, AMR_MR74, AMR_MR795, AMR_MR102, AMR_MR122 };

inline constexpr int kAmrFrameSamples = 160;
inline constexpr int kAmrMaxFrameBytes = 32;

// Bytes of the storage frame that starts with this table-of-contents byte (1 for no data).
int AmrFrameBytes(uint8_t toc);

// Returns a fresh encoder state, or null. The mode is given per frame.
void* AmrEncoderCreate(int mode);
// Codes 160 samples in mode into out (room for kAmrMaxFrameBytes); the bytes written, -1 for a
// null or wrong handle or an unknown mode.
[[nodiscard]] int AmrEncodeFrame(void* handle, const int16_t* pcm, uint8_t* out, int mode);
void* AmrDecoderCreate();
// Decodes one frame of frameBytes available bytes into 160 samples: 0; -1 for a null or wrong
// handle; -2 when the frame's type needs more bytes than are available (nothing is read).
[[nodiscard]] int AmrDecodeFrame(void* handle, const uint8_t* frame, int frameBytes, int16_t* pcm);
// Frees an encoder or decoder state; nothing for null.
void AmrStateFree(void* handle);
