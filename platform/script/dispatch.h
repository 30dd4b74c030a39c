#pragma once
// Automation objects as scripts see them: result codes, values (variants) and the dispatch
// interface through which a script calls the host's objects by member id.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/base/types.h"

namespace plat::script {

using HResult = int32_t;

inline constexpr HResult kOk = 0;
inline constexpr HResult kFalse = 1;
inline constexpr HResult kNotImplemented = static_cast<HResult>(0x80004001u);
inline constexpr HResult kFail = static_cast<HResult>(0x80004005u);
inline constexpr HResult kUnexpected = static_cast<HResult>(0x8000FFFFu);
inline constexpr HResult kInvalidArg = static_cast<HResult>(0x80070057u);
inline constexpr HResult kOutOfMemory = static_cast<HResult>(0x8007000Eu);
inline constexpr HResult kTimeout = static_cast<HResult>(0x800705B4u);  // from ERROR_TIMEOUT
inline constexpr HResult kClassNotRegistered = static_cast<HResult>(0x80040154u);
inline constexpr HResult kMemberNotFound = static_cast<HResult>(0x80020003u);
inline constexpr HResult kTypeMismatch = static_cast<HResult>(0x80020005u);
inline constexpr HResult kUnknownName = static_cast<HResult>(0x80020006u);
inline constexpr HResult kNoNamedArgs = static_cast<HResult>(0x80020007u);
inline constexpr HResult kOverflow = static_cast<HResult>(0x8002000Au);
inline constexpr HResult kBadParamCount = static_cast<HResult>(0x8002000Eu);
// A script raised an error that it did not catch.
inline constexpr HResult kScriptError = static_cast<HResult>(0x80020101u);

inline bool Failed(HResult hr) { return hr < 0; }
inline bool Succeeded(HResult hr) { return hr >= 0; }

// Invoke flags.
inline constexpr uint16_t kDispatchMethod = 1;
inline constexpr uint16_t kDispatchPropertyGet = 2;
inline constexpr uint16_t kDispatchPropertyPut = 4;

// Special member ids.
inline constexpr int32_t kDispIdValue = 0;
inline constexpr int32_t kDispIdUnknown = -1;
inline constexpr int32_t kDispIdPropertyPut = -3;

class Dispatch;

// Value kinds, with the numbers automation gives them.
enum class VarType : uint16_t {
    Empty = 0,
    Null = 1,
    I4 = 3,
    R8 = 5,
    BStr = 8,
    Dispatch = 9,
    Bool = 11,
};

struct Variant {
    VarType vt = VarType::Empty;
    int32_t i4 = 0;
    double r8 = 0;
    bool boolean = false;
    WString bstr;
    std::shared_ptr<Dispatch> dispatch;  // may be null: a null object

    static Variant Null();
    static Variant Int(int32_t value);
    static Variant Double(double value);
    static Variant Bool(bool value);
    static Variant String(WString value);
    static Variant Object(std::shared_ptr<Dispatch> object);
};

// Converts `in` to the kind `to` by the automation rules the host's members rely on; kOk, or
// kTypeMismatch / kOverflow when the value has no such form.
HResult ChangeType(const Variant& in, VarType to, Variant& out);

// How a member is reached from a script: a property is read and written by name, a method is a
// function the script calls.
enum class MemberKind { Method, Property };

// An object a script can call. Arguments arrive in reverse order, the way automation hands them
// over: args[0] is the last argument. A property put carries the new value as its only argument
// and `namedPut` set.
class Dispatch {
public:
    virtual ~Dispatch() = default;
    virtual HResult GetIdOfName(WStringView name, int32_t& dispid) = 0;
    virtual HResult Invoke(int32_t dispid, uint16_t flags, std::vector<Variant>& args, bool namedPut,
                           Variant* result) = 0;
    virtual MemberKind GetMemberKind(int32_t /*dispid*/) { return MemberKind::Method; }
    // The names a "global members" item offers to scripts without a prefix.
    virtual std::vector<WString> GlobalNames() { return {}; }
};

}  // namespace plat::script
