// Outside input that reaches add-on controls: the labels of an add-on's message box, the address
// of its browser control and the bytes of a downloaded picture.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "addons/controls/browser_control.h"
#include "addons/controls/mc_message_box.h"
#include "ui/mc_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t split = data[0] % (size);
    WString text;
    for (size_t i = 1; i + 1 < split; i += 2) text.push_back(char16_t(data[i] | (data[i + 1] << 8)));
    const std::vector<WString> labels = CMCMessageBox::SplitLabels(text);
    if (labels.empty() || labels.size() > text.size() + 1) __builtin_trap();
    const WString address = CMCBrowserControl::NavigationAddress(text);
    if (address.size() < text.size()) __builtin_trap();
    std::unique_ptr<ui::CMCImage> image(ui::CMCImage::FromBuffer(data + split, size - split));
    return 0;
}
