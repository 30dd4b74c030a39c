// The global members and the disposition object.
#include "addons/script_objects.h"

#include <string>

#include "addons/script_services.h"

using addons::Args;
using addons::DispEntry;
using addons::HResult;
using addons::kInvokeGet;
using addons::kInvokeMethod;
using addons::kInvokePut;
using addons::Variant;
using plat::script::kDispIdPropertyPut;
using plat::script::kOk;
using plat::script::VarType;

// Empty text comes back as ".": the emptiness test stands first because back() needs at least one
// character. "Done?" is returned unchanged and "Done" becomes "Done.", while "Done? " with a
// trailing space gets a stop after the space.
WString WithFullStop(WString text) {
    if (text.empty() || WStringView(u";:.!?").find(text.back()) == WStringView::npos) text += u'.';
    return text;
}

const std::vector<DispEntry<CGlobalCodeObject>>& CGlobalCodeObject::Table() {
    using G = CGlobalCodeObject;
    // The constants share one handler template, and the number in its angle brackets is what the
    // script reads: chat, height and square give 2, addon and width 3, portrait 1, landscape 0.
    // GlobalNames lists this same table, so a row added here is also listed as a global name.
    static const std::vector<DispEntry<G>> table = {
        {u"velmoalert", 1, kInvokeMethod, VarType::Empty, {VarType::BStr}, &G::Alert},
        {u"chat", 2, kInvokeGet, VarType::I4, {}, &G::Constant<2>},
        {u"addon", 3, kInvokeGet, VarType::I4, {}, &G::Constant<3>},
        {u"height", 4, kInvokeGet, VarType::I4, {}, &G::Constant<2>},
        {u"width", 5, kInvokeGet, VarType::I4, {}, &G::Constant<3>},
        {u"portrait", 6, kInvokeGet, VarType::I4, {}, &G::Constant<1>},
        {u"landscape", 7, kInvokeGet, VarType::I4, {}, &G::Constant<0>},
        {u"square", 8, kInvokeGet, VarType::I4, {}, &G::Constant<2>},
    };
    return table;
}

std::vector<WString> CGlobalCodeObject::GlobalNames() {
    std::vector<WString> names;
    for (const auto& entry : Table()) names.emplace_back(entry.name);
    return names;
}

// args[0] is read without a count check, so the call must bring the one string the table declares.
// Without services the alert is dropped and the script still gets kOk.
HResult CGlobalCodeObject::Alert(Args& args, Variant&) {
    if (services_) services_->ShowInformation(WithFullStop(args[0].bstr), u"");
    return kOk;
}

const std::vector<DispEntry<CJScriptDisposition>>& CJScriptDisposition::Table() {
    using D = CJScriptDisposition;
    // Each property has a get row with its own id and a put row under the shared
    // kDispIdPropertyPut, so only the name tells the put rows apart. The template index picks the
    // element of values and pixels: 0 X, 1 Y, 2 Width, 3 Height. Load and Store rely on the same
    // order.
    static const std::vector<DispEntry<D>> table = {
        {u"X", 1, kInvokeGet, VarType::BStr, {}, &D::Get<0>},
        {u"X", kDispIdPropertyPut, kInvokePut, VarType::Empty, {VarType::BStr}, &D::Put<0>},
        {u"Y", 2, kInvokeGet, VarType::BStr, {}, &D::Get<1>},
        {u"Y", kDispIdPropertyPut, kInvokePut, VarType::Empty, {VarType::BStr}, &D::Put<1>},
        {u"Width", 3, kInvokeGet, VarType::BStr, {}, &D::Get<2>},
        {u"Width", kDispIdPropertyPut, kInvokePut, VarType::Empty, {VarType::BStr}, &D::Put<2>},
        {u"Height", 4, kInvokeGet, VarType::BStr, {}, &D::Get<3>},
        {u"Height", kDispIdPropertyPut, kInvokePut, VarType::Empty, {VarType::BStr}, &D::Put<3>},
        {u"Visible", 5, kInvokeGet, VarType::Bool, {}, &D::GetVisible},
        {u"Visible", kDispIdPropertyPut, kInvokePut, VarType::Empty, {VarType::Bool}, &D::PutVisible},
    };
    return table;
}

template <int Index>
HResult CJScriptDisposition::Get(Args&, Variant& result) {
    // A value of 50 reads as "50" in pixels and as "50%" in percent, and Put takes either form
    // back with the same unit.
    std::string digits = std::to_string(values[Index]);
    WString text(digits.begin(), digits.end());
    if (!pixels[Index]) text += u'%';
    result = Variant::String(std::move(text));
    return kOk;
}

// "40%" stores 40 as a percentage. "%40" counts as pixels and stores 0, because the digit loop
// stops at the sign. "12px" stores 12 pixels, and text that does not start with a number stores 0
// rather than failing.
template <int Index>
HResult CJScriptDisposition::Put(Args& args, Variant&) {
    WString text = args[0].bstr;
    size_t percent = text.find(u'%');
    // A "%" after the first character makes the value a percentage; elsewhere it counts as pixels.
    pixels[Index] = percent == WString::npos || percent == 0;
    if (!pixels[Index]) text.resize(percent);
    int64_t value = 0;
    bool negative = false;
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    // The loop ends once value reaches the 32-bit maximum, so the 64-bit product cannot overflow:
    // "99999999999" stops at 9999999999 after ten digits and is then cut to 2147483647.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && value < 0x7FFFFFFF; ++i)
        value = value * 10 + (text[i] - u'0');
    if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
    values[Index] = static_cast<int32_t>(negative ? -value : value);
    return kOk;
}

HResult CJScriptDisposition::GetVisible(Args&, Variant& result) {
    result = Variant::Bool(visible);
    return kOk;
}

HResult CJScriptDisposition::PutVisible(Args& args, Variant&) {
    visible = args[0].boolean;
    return kOk;
}

// The layout's flags say percent and hidden where this object keeps pixels and visible, so each is
// negated here and negated back in Store.
void CJScriptDisposition::Load(const AbsoluteLayoutStructure& layout, bool hidden) {
    values[0] = layout.x;
    values[1] = layout.y;
    values[2] = layout.width;
    values[3] = layout.height;
    pixels[0] = !layout.xPercent;
    pixels[1] = !layout.yPercent;
    pixels[2] = !layout.widthPercent;
    pixels[3] = !layout.heightPercent;
    visible = !hidden;
}

void CJScriptDisposition::Store(AbsoluteLayoutStructure& layout, bool& hidden) const {
    // The layout holds 16-bit values: larger ones are clamped rather than wrapped.
    auto clamp = [](int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
    layout.x = clamp(values[0]);
    layout.y = clamp(values[1]);
    layout.width = clamp(values[2]);
    layout.height = clamp(values[3]);
    layout.xPercent = !pixels[0];
    layout.yPercent = !pixels[1];
    layout.widthPercent = !pixels[2];
    layout.heightPercent = !pixels[3];
    hidden = !visible;
}
