// Values and their conversions by the automation rules.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/script/dispatch.h"

namespace plat::script {

// The factories below build a default Variant, set the tag and then fill the one field that tag
// selects. Null has no field to fill, so the tag is all that tells it from Empty.
Variant Variant::Null() {
    Variant v;
    v.vt = VarType::Null;
    return v;
}

Variant Variant::Int(int32_t value) {
    Variant v;
    v.vt = VarType::I4;
    v.i4 = value;
    return v;
}

Variant Variant::Double(double value) {
    Variant v;
    v.vt = VarType::R8;
    v.r8 = value;
    return v;
}

Variant Variant::Bool(bool value) {
    Variant v;
    v.vt = VarType::Bool;
    v.boolean = value;
    return v;
}

Variant Variant::String(WString value) {
    Variant v;
    v.vt = VarType::BStr;
    v.bstr = std::move(value);
    return v;
}

// A null pointer still gives a variant tagged Dispatch. Such a variant has no default value, so
// ValueOf answers kTypeMismatch for it.
Variant Variant::Object(std::shared_ptr<Dispatch> object) {
    Variant v;
    v.vt = VarType::Dispatch;
    v.dispatch = std::move(object);
    return v;
}

namespace {

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// A decimal number in text ("12", " -3.5 ", "1e3"); false for anything else.
bool ParseNumber(WStringView text, double& value) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    if (begin == end) return false;
    std::string ascii;
    bool digits = false;
    for (size_t i = begin; i < end; ++i) {
        char16_t c = text[i];
        bool digit = c >= u'0' && c <= u'9';
        // This filter keeps out words such as "inf" and "nan", which from_chars would accept. What
        // passes is ASCII, so the narrowing cast below loses nothing.
        if (!digit && c != u'+' && c != u'-' && c != u'.' && c != u'e' && c != u'E') return false;
        digits = digits || digit;
        ascii.push_back(static_cast<char>(c));
    }
    if (!digits) return false;
    const char* first = ascii.data();
    // from_chars takes a leading minus but not a leading plus, so "+5" is read from the 5.
    if (*first == '+') ++first;
    auto [ptr, ec] = std::from_chars(first, ascii.data() + ascii.size(), value);
    // The number must use up the text: "1-2" stops after the 1 and is refused. A value too large
    // for a double, such as "1e999", fails through ec, so the caller reports a type mismatch and
    // not an overflow.
    return ec == std::errc() && ptr == ascii.data() + ascii.size();
}

HResult ToInt(double value, int32_t& out) {
    if (!std::isfinite(value)) return kOverflow;
    double rounded = std::nearbyint(value);  // the default mode rounds half to even
    // The range is tested after rounding and before the cast, which is undefined for a value that
    // does not fit. 2147483647.4 rounds down and passes; 2147483647.5 rounds to 2147483648 and
    // overflows. 2.5 gives 2 and 3.5 gives 4.
    if (rounded < -2147483648.0 || rounded > 2147483647.0) return kOverflow;
    out = static_cast<int32_t>(rounded);
    return kOk;
}

WString FormatDouble(double value) {
    char buffer[64];
    // Without a precision to_chars writes the shortest text that reads back as the same double,
    // whatever the locale: 0.1 gives "0.1" and 3.0 gives "3".
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return u"";
    return WString(buffer, ptr);
}

// The default value of an object: its member 0 read as a property.
HResult ValueOf(const Variant& in, Variant& out) {
    if (!in.dispatch) return kTypeMismatch;
    std::vector<Variant> none;
    HResult hr = in.dispatch->Invoke(kDispIdValue, kDispatchPropertyGet, none, false, &out);
    // A default value that is itself an object is refused, so the recursion in ChangeType goes one
    // level deep at most.
    if (Failed(hr) || out.vt == VarType::Dispatch) return kTypeMismatch;
    return kOk;
}

}  // namespace

HResult ChangeType(const Variant& in, VarType to, Variant& out) {
    if (in.vt == to) {
        out = in;
        return kOk;
    }
    // An object is replaced by its default value, which is then converted: an object whose value
    // is the integer 5 becomes "5" as a string.
    if (in.vt == VarType::Dispatch && to != VarType::Dispatch) {
        Variant value;
        HResult hr = ValueOf(in, value);
        if (Failed(hr)) return hr;
        return ChangeType(value, to, out);
    }
    // The result is built apart and moved to out at the end, so a failed conversion leaves out as
    // it was, and in and out may be the same variant.
    Variant result;
    result.vt = to;
    switch (to) {
    case VarType::I4:
    case VarType::R8: {
        double number = 0;
        switch (in.vt) {
        case VarType::Empty: break;
        case VarType::I4: number = in.i4; break;
        case VarType::R8: number = in.r8; break;
        // True is -1 as a number, and the string case below writes the same "-1".
        case VarType::Bool: number = in.boolean ? -1 : 0; break;
        case VarType::BStr:
            if (!ParseNumber(in.bstr, number)) return kTypeMismatch;
            break;
        default: return kTypeMismatch;
        }
        if (to == VarType::R8) {
            result.r8 = number;
        } else {
            HResult hr = ToInt(number, result.i4);
            if (Failed(hr)) return hr;
        }
        break;
    }
    case VarType::Bool:
        switch (in.vt) {
        case VarType::Empty: break;
        case VarType::I4: result.boolean = in.i4 != 0; break;
        case VarType::R8: result.boolean = in.r8 != 0; break;
        case VarType::BStr: {
            WString lower;
            // Only A to Z are folded, so "TRUE" matches in any locale. The words are compared
            // without trimming: " 0 " is read as a number and gives false, while " true " is a
            // type mismatch.
            for (char16_t c : in.bstr) lower.push_back(c >= u'A' && c <= u'Z' ? c + 32 : c);
            double number = 0;
            if (lower == u"true")
                result.boolean = true;
            else if (lower == u"false")
                result.boolean = false;
            else if (ParseNumber(in.bstr, number))
                result.boolean = number != 0;
            else
                return kTypeMismatch;
            break;
        }
        default: return kTypeMismatch;
        }
        break;
    case VarType::BStr:
        switch (in.vt) {
        case VarType::Empty: break;
        case VarType::I4: {
            std::string digits = std::to_string(in.i4);
            result.bstr.assign(digits.begin(), digits.end());
            break;
        }
        case VarType::R8: result.bstr = FormatDouble(in.r8); break;
        case VarType::Bool: result.bstr = in.boolean ? u"-1" : u"0"; break;
        default: return kTypeMismatch;
        }
        break;
    case VarType::Dispatch:
        // Null becomes an object variant that holds no object; other types have no object form.
        if (in.vt != VarType::Null) return kTypeMismatch;
        break;
    default: return kTypeMismatch;
    }
    out = std::move(result);
    return kOk;
}

}  // namespace plat::script
