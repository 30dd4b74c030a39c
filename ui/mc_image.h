#pragma once
// One decoded image for the add-on runtime and the lists: decoded once (within the window
// system's size caps), drawn at any size through a scaled copy kept for the last size, optionally
// inverted.
#include <cstddef>

#include "platform/ui/gdi.h"

namespace ui {

class CMCImage {
public:
    static constexpr unsigned kHighlighted = 0x1;
    static constexpr unsigned kKeepScaledCopy = 0x2;

    ~CMCImage();
    CMCImage(const CMCImage&) = delete;
    CMCImage& operator=(const CMCImage&) = delete;

    // Null when the file cannot be read or decoded.
    static CMCImage* FromFile(WStringView path);
    static CMCImage* FromBuffer(const void* data, size_t size);

    void Draw(wnd::HDC dc, const wnd::RECT& rect);
    // Size in pixels, times the UI scale (truncated) when `scaled`.
    wnd::SIZE GetSize(bool scaled) const;
    // Whether the scaled copy is to be drawn for this rectangle (made when needed).
    bool UpdateScaledCopy(const wnd::RECT& rect);

    unsigned flags = kKeepScaledCopy;
    // The scaled copy in use (null when none); it changes only with the target size.
    wnd::HBITMAP ScaledCopy() const { return scaled_; }

private:
    explicit CMCImage(wnd::HBITMAP image) : image_(image) {}
    wnd::HBITMAP image_ = nullptr;
    wnd::RECT cached_;
    wnd::HBITMAP scaled_ = nullptr;
};

}  // namespace ui
