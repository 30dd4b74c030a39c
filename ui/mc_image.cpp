/*
 * Turns encoded image bytes into a bitmap and draws it with alpha into a rectangle. Both factories
 * return an object made with new that the caller must delete; it owns the decoded bitmap and the
 * scaled copy that Draw obtains through UpdateScaledCopy.
 */
#include "ui/mc_image.h"

#include <vector>

#include "ui/device_file.h"
#include "ui/layout_metrics.h"
#include "ui/view_core.h"

namespace ui {
namespace {

constexpr uint64_t kMaxFileBytes = 8u << 20;

}  // namespace

CMCImage::~CMCImage() {
    wnd::DeleteObject(image_);
    wnd::DeleteObject(scaled_);
}

CMCImage* CMCImage::FromFile(WStringView path) {
    std::vector<uint8_t> bytes;
    return ReadDeviceFile(path, kMaxFileBytes, bytes) ? FromBuffer(bytes.data(), bytes.size()) : nullptr;
}

CMCImage* CMCImage::FromBuffer(const void* data, size_t size) {
    if (!data || size == 0) return nullptr;
    wnd::HBITMAP image = wnd::DecodeImage(data, size);  // refuses oversized input before decoding
    return image ? new CMCImage(image) : nullptr;
}

// Fractions are dropped: 33 pixels at scale 0.75 give 24. Without a bitmap the size is zero.
wnd::SIZE CMCImage::GetSize(bool scaled) const {
    wnd::SIZE size;
    if (!image_ || !wnd::GetBitmapSize(image_, &size)) return wnd::SIZE{};
    if (scaled) {
        CViewCore* core = CViewCore::Instance();
        const double s = core ? core->metrics.scale : 1.0;
        size.cx = wnd::LONG(size.cx * s);
        size.cy = wnd::LONG(size.cy * s);
    }
    return size;
}

// Only the size matters, not the position: a 16 by 16 image drawn at 24 by 24 makes a copy that
// later draws of that size reuse. At 16 by 16 the answer is false, and the copy is kept.
bool CMCImage::UpdateScaledCopy(const wnd::RECT& rect) {
    if (!(flags & kKeepScaledCopy)) return false;
    if (scaled_ && cached_.Width() == rect.Width() && cached_.Height() == rect.Height()) return true;
    const wnd::SIZE own = GetSize(false);
    if (own.cx == rect.Width() && own.cy == rect.Height()) return false;
    if (rect.Width() <= 0 || rect.Height() <= 0) return false;
    // A scaled copy that keeps the alpha channel: composed onto transparent black, then drawn with alpha.
    wnd::HBITMAP copy = wnd::CreateBitmap(rect.Width(), rect.Height());
    if (!copy) return false;
    wnd::HDC dc = wnd::CreateCompatibleDC(nullptr);
    wnd::HGDIOBJ old = wnd::SelectObject(dc, copy);
    wnd::PatBlt(dc, 0, 0, rect.Width(), rect.Height(), wnd::BLACKNESS);
    wnd::HDC src = wnd::CreateCompatibleDC(nullptr);
    wnd::HGDIOBJ oldSrc = wnd::SelectObject(src, image_);
    wnd::StretchBlt(dc, 0, 0, rect.Width(), rect.Height(), src, 0, 0, own.cx, own.cy, wnd::SRCCOPY);
    wnd::SelectObject(src, oldSrc);
    wnd::DeleteDC(src);
    wnd::SelectObject(dc, old);
    wnd::DeleteDC(dc);
    // The previous copy is freed only now, so a failed allocation above leaves it and cached_
    // matching.
    wnd::DeleteObject(scaled_);
    scaled_ = copy;
    cached_ = rect;
    return true;
}

void CMCImage::Draw(wnd::HDC dc, const wnd::RECT& rect) {
    if (!image_) return;
    // The second inversion restores the background where the image is transparent and leaves
    // opaque pixels inverted: a background value of 255 goes to 0 and back, an image value of 200
    // ends as 55.
    if (flags & kHighlighted) wnd::InvertRect(dc, &rect);
    if (UpdateScaledCopy(rect))
        wnd::DrawBitmapAlpha(dc, rect.left, rect.top, rect.Width(), rect.Height(), scaled_);
    else
        wnd::DrawBitmapAlpha(dc, rect.left, rect.top, rect.Width(), rect.Height(), image_);
    if (flags & kHighlighted) wnd::InvertRect(dc, &rect);
}

}  // namespace ui
