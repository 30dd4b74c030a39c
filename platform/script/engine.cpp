// The script engine on Duktape: a heap per engine with a capped allocator, a deadline checked
// between instructions, and host objects reached through proxies that call their dispatch
// interface by member id.
#include "platform/script/engine.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "duktape.h"
#include "platform/base/clock.h"
#include "platform/base/log.h"

namespace plat::script {
namespace {

// Runs JScript text for a host and lets it use the host's objects. The host sets a site, calls
// InitNew, adds named items and parses text, which is queued until the state is Started or
// Connected. Checking and running both go through Run, which enters Duktape by a protected call
// and turns what was thrown into a result code. Property accesses on a host object land in proxy
// traps, which convert values to variants and call Invoke. One Heap record, passed to Duktape as
// user data, links the allocator, the deadline hooks and Run.
struct Heap;

// ---- Text: host UTF-16 <-> the engine's 8-bit form (UTF-8, surrogates kept as their own code points).

std::string ToEngineText(WStringView text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // A high surrogate followed by a low one becomes one code point: D83D DE00 gives 0x1F600,
        // written as F0 9F 98 80. The test of i + 1 keeps a high surrogate at the end of the text
        // from reading past it. A lone surrogate takes the three-byte branch below, D800 as ED A0
        // 80, and FromEngineText turns that back into D800.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

WString FromEngineText(const char* text, size_t length) {
    WString out;
    out.reserve(length);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        unsigned char b = p[i];
        // The lead byte gives the number of bytes that follow; -1 marks a continuation byte
        // standing where a lead byte belongs.
        int extra = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
        // A stray continuation byte or a sequence cut off by the end gives U+FFFD and moves on by
        // one byte. With length 2, a lead byte E2 at 0 needs index 2, so 0 + 2 >= 2 rejects it.
        // The added 1 exempts single bytes, which are complete on their own.
        if (extra < 0 || i + static_cast<size_t>(extra) >= length + (extra == 0 ? 1 : 0)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload: 0x1F with one byte to follow, 0x0F with two,
        // 0x07 with three.
        uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) c = (c << 6) | (p[i + k] & 0x3F);
        i += static_cast<size_t>(extra) + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

void PushText(duk_context* ctx, WStringView text) {
    std::string bytes = ToEngineText(text);
    duk_push_lstring(ctx, bytes.data(), bytes.size());
}

// Gives an empty string when the value is not a string; nothing is coerced, so the stack value
// keeps its type.
WString GetText(duk_context* ctx, duk_idx_t index) {
    duk_size_t length = 0;
    const char* text = duk_get_lstring(ctx, index, &length);
    return text ? FromEngineText(text, length) : WString();
}

// ---- The heap and its limits.

constexpr size_t kHeader = alignof(std::max_align_t);

// Checks inside built-in calls are frequent: only every kPollBudget units of work read the clock.
constexpr int kPollBudget = 256;

// Duktape holds this record's address for as long as the heap lives, so it must not move or die
// before the heap does.
struct Heap {
    Limits limits;
    duk_context* ctx = nullptr;
    // Bytes asked for by the engine, without the header in front of each block.
    size_t used = 0;
    // Set when the cap refuses a block, not when malloc fails; an outermost Run clears it before
    // it starts.
    bool capHit = false;
    int depth = 0;  // runs in progress (nested runs count)
    uint64_t deadline = 0;
    // The deadline on the monotonic clock, read without a lock; unset with the manual test clock,
    // which only moves when a test advances it.
    std::optional<std::chrono::steady_clock::time_point> realDeadline;
    bool timedOut = false;
    int pollBudget = kPollBudget;
    int quiet = 0;  // finalizers running: they release host objects, whatever the deadline

    // Called for the outermost run only, so nested runs spend the time of the run that contains
    // them. With a limit of 500 ms and a clock at 1000, the run is late from 1500 on, that value
    // included.
    void StartDeadline() {
        deadline = plat::NowMs() + limits.deadlineMs;
        const uint64_t realMs = plat::RealMsUntil(deadline);
        realDeadline.reset();
        if (realMs != UINT64_MAX) realDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
        timedOut = false;
        pollBudget = kPollBudget;
    }
    // True once a run in progress is past its deadline; it stays true until the outermost run
    // has unwound, so no script catch can hold on.
    bool PastDeadline() {
        // Tested before the latch, so finalizers can still finish after the run has timed out.
        if (depth == 0 || quiet > 0) return false;
        if (timedOut) return true;
        // Each reading of the clock refills the budget, whether it was the hook between
        // instructions or velmo_duk_poll that asked.
        pollBudget = kPollBudget;
        timedOut = realDeadline ? std::chrono::steady_clock::now() >= *realDeadline : plat::NowMs() >= deadline;
        return timedOut;
    }
};

void* Allocate(void* udata, duk_size_t size) {
    auto* heap = static_cast<Heap*>(udata);
    // Compares with the room left instead of adding to used, so a huge size cannot wrap around.
    // With a cap of 100 and 90 used, a request for 20 is refused because 20 > 10. The second test
    // covers a used above the cap, where the subtraction itself would wrap.
    if (size > heap->limits.heapCapBytes - heap->used || heap->used > heap->limits.heapCapBytes) {
        heap->capHit = true;
        return nullptr;
    }
    // The size is kept in front of the block because Free and Reallocate are not told it. The
    // header is as long as the strictest alignment, so the address handed out is still aligned for
    // every ordinary type.
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) return nullptr;
    *reinterpret_cast<size_t*>(block) = size;
    heap->used += size;
    return block + kHeader;
}

void Free(void* udata, void* pointer) {
    if (!pointer) return;
    auto* heap = static_cast<Heap*>(udata);
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    heap->used -= *reinterpret_cast<size_t*>(block);
    std::free(block);
}

void* Reallocate(void* udata, void* pointer, duk_size_t size) {
    if (!pointer) return Allocate(udata, size);
    auto* heap = static_cast<Heap*>(udata);
    auto* block = static_cast<unsigned char*>(pointer) - kHeader;
    size_t old = *reinterpret_cast<size_t*>(block);
    // Only growth is held against the cap, and only by the difference, so shrinking is not refused
    // even when the heap is full.
    if (size > old && size - old > heap->limits.heapCapBytes - heap->used) {
        heap->capHit = true;
        return nullptr;
    }
    auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
    // A failed realloc leaves the old block and its header as they were, so used must not change
    // here.
    if (!grown) return nullptr;
    *reinterpret_cast<size_t*>(grown) = size;
    // Swaps the old size for the new: 300 used, with a block going from 100 to 40, gives 240.
    heap->used = heap->used - old + size;
    return grown + kHeader;
}

void Fatal(void*, const char* message) {
    // Only reached when the engine fails outside every protected call, which the host never does.
    plat::log::Warn("script", "fatal error: %s", message ? message : "");
    // Duktape requires that its fatal handler does not return, since the heap's state is no longer
    // defined.
    std::abort();
}

// ---- Host objects seen from scripts.

constexpr const char* kHolderKey = DUK_HIDDEN_SYMBOL("dispatch");
// Hidden symbols cannot be written as property names in script code, so scripts do not see these
// slots. The target, id and mode sit on each function that PushMemberFunction makes.
constexpr const char* kTargetKey = DUK_HIDDEN_SYMBOL("target");
constexpr const char* kIdKey = DUK_HIDDEN_SYMBOL("id");
constexpr const char* kModeKey = DUK_HIDDEN_SYMBOL("mode");
// Set by ThrowResult on its error objects; ReadError prefers it to lineNumber.
constexpr const char* kLineKey = DUK_HIDDEN_SYMBOL("line");
// An ordinary name is enough here, as the handler lives in the heap stash, which script code
// cannot reach.
constexpr const char* kHandlerKey = "dispatchHandler";

enum Mode { kCall = 0, kGet = 1, kPut = 2 };

// A plain script object handed to the host: its default value is its text.
class PlainObject final : public Dispatch {
public:
    explicit PlainObject(WString text) : text_(std::move(text)) {}
    HResult GetIdOfName(WStringView, int32_t& dispid) override {
        dispid = kDispIdUnknown;
        return kUnknownName;
    }
    HResult Invoke(int32_t dispid, uint16_t, std::vector<Variant>& args, bool, Variant* result) override {
        // Answers only the default member without arguments. A property put brings its new value
        // as an argument, so it fails here too.
        if (dispid != kDispIdValue || !args.empty()) return kMemberNotFound;
        if (result) *result = Variant::String(text_);
        return kOk;
    }

private:
    // Taken when the object is converted, so later changes to the script's object do not show.
    WString text_;
};

// Returns a pointer still owned by the script object, or null for a plain object or an emptied
// slot. Duktape applies hidden keys to a proxy's target without calling the traps, so the index
// may name either the proxy or its target.
std::shared_ptr<Dispatch>* HolderAt(duk_context* ctx, duk_idx_t index) {
    if (!duk_is_object(ctx, index)) return nullptr;
    duk_get_prop_string(ctx, index, kHolderKey);
    void* pointer = duk_get_pointer(ctx, -1);
    duk_pop(ctx);
    return static_cast<std::shared_ptr<Dispatch>*>(pointer);
}

// Finalizer of a proxy target: drops the host reference held for the script. The slot is then set
// to null so that a second call deletes nothing and HolderAt no longer finds the freed holder.
duk_ret_t ReleaseHolder(duk_context* ctx) {
    delete HolderAt(ctx, 0);
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_string(ctx, 0, kHolderKey);
    return 0;
}

const char* MessageOf(HResult hr) {
    switch (hr) {
    case kMemberNotFound:
    case kUnknownName: return "Object doesn't support this property or method";
    case kTypeMismatch: return "Type mismatch";
    case kBadParamCount: return "Wrong number of arguments or invalid property assignment";
    case kNoNamedArgs: return "Named arguments not supported";
    case kOverflow: return "Overflow";
    case kOutOfMemory: return "Out of memory";
    default: return "Automation error";
    }
}

// Throws an error whose number is the result code, which ReadError reads back if no script catches
// it: kMemberNotFound travels as -2147352573.
[[noreturn]] void ThrowResult(duk_context* ctx, HResult hr) {
    duk_push_error_object(ctx, DUK_ERR_ERROR, "%s", MessageOf(hr));
    duk_push_int(ctx, hr);
    duk_put_prop_string(ctx, -2, "number");
    duk_push_string(ctx, MessageOf(hr));
    duk_put_prop_string(ctx, -2, "description");
    // The line is the script's, where it called the host; the error object would name ours.
    duk_inspect_callstack_entry(ctx, -2);
    // Level -1 is the running native function and -2 its caller. Without a caller the entry is
    // undefined, no line is stored, and ReadError falls back on lineNumber.
    if (duk_is_object(ctx, -1)) {
        duk_get_prop_string(ctx, -1, "lineNumber");
        duk_put_prop_string(ctx, -3, kLineKey);
    }
    duk_pop(ctx);
    duk_throw(ctx);
    std::abort();  // duk_throw does not return
}

void PushVariant(duk_context* ctx, const Variant& value);

// Wraps a host object in a proxy whose traps reach its members.
void PushDispatch(duk_context* ctx, const std::shared_ptr<Dispatch>& object) {
    if (!object) {
        duk_push_null(ctx);
        return;
    }
    duk_push_object(ctx);  // target
    // The slot and the finalizer are in place before the holder is allocated. A step that throws
    // earlier has nothing to leak, and the later put only overwrites an existing property.
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_string(ctx, -2, kHolderKey);
    duk_push_c_function(ctx, ReleaseHolder, 1);
    duk_set_finalizer(ctx, -2);
    duk_push_pointer(ctx, new std::shared_ptr<Dispatch>(object));
    duk_put_prop_string(ctx, -2, kHolderKey);
    // All proxies share the one handler that SafeSetUp stored. Removing the stash leaves target
    // and handler on top, the pair that duk_push_proxy replaces with the proxy.
    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, kHandlerKey);
    duk_remove(ctx, -2);
    duk_push_proxy(ctx, 0);
}

Variant GetVariant(duk_context* ctx, duk_idx_t index) {
    switch (duk_get_type(ctx, index)) {
    case DUK_TYPE_NULL: return Variant::Null();
    case DUK_TYPE_BOOLEAN: return Variant::Bool(duk_get_boolean(ctx, index) != 0);
    case DUK_TYPE_NUMBER: {
        double number = duk_get_number(ctx, index);
        // Whole numbers in the 32-bit range become I4 and all others R8: 3.0 gives I4, while 0.5,
        // 2147483648 and NaN give R8. Negative zero also stays R8, because an integer would lose
        // its sign.
        if (number >= -2147483648.0 && number <= 2147483647.0 && std::floor(number) == number &&
            !(number == 0 && std::signbit(number)))
            return Variant::Int(static_cast<int32_t>(number));
        return Variant::Double(number);
    }
    case DUK_TYPE_STRING: return Variant::String(GetText(ctx, index));
    case DUK_TYPE_OBJECT: {
        // A host object coming back from a script is unwrapped to the same shared object, not
        // wrapped a second time.
        if (auto* holder = HolderAt(ctx, index)) return Variant::Object(*holder);
        // The conversion replaces the stack value in place, so it works on a copy and leaves the
        // script's argument an object.
        duk_dup(ctx, index);
        duk_safe_to_string(ctx, -1);
        WString text = GetText(ctx, -1);
        duk_pop(ctx);
        return Variant::Object(std::make_shared<PlainObject>(std::move(text)));
    }
    // Undefined becomes Empty, which PushVariant turns back into undefined.
    default: return Variant();
    }
}

void PushVariant(duk_context* ctx, const Variant& value) {
    switch (value.vt) {
    case VarType::Null: duk_push_null(ctx); break;
    case VarType::I4: duk_push_int(ctx, value.i4); break;
    case VarType::R8: duk_push_number(ctx, value.r8); break;
    case VarType::Bool: duk_push_boolean(ctx, value.boolean); break;
    case VarType::BStr: PushText(ctx, value.bstr); break;
    case VarType::Dispatch: PushDispatch(ctx, value.dispatch); break;
    default: duk_push_undefined(ctx); break;
    }
}

// Calls member `dispid` of the object held by the target at `target`; leaves the result on the
// stack or throws the member's failure into the script.
void CallMember(duk_context* ctx, duk_idx_t target, int32_t dispid, Mode mode, duk_idx_t firstArg, duk_idx_t count) {
    HResult hr = kOk;
    Variant result;
    {
        auto* holder = HolderAt(ctx, target);
        if (!holder || !*holder) {
            hr = kUnexpected;
        } else {
            std::vector<Variant> args;
            args.reserve(static_cast<size_t>(count));
            // Walks backwards to give the order Invoke expects: for f(a, b, c) args[0] is c. The
            // index is signed, so with firstArg 0 the loop ends at -1, and a count of 0 never
            // enters it.
            for (duk_idx_t i = firstArg + count - 1; i >= firstArg; --i) args.push_back(GetVariant(ctx, i));
            // A call sends both the method and the property-get bit, 1 | 2 = 3; a plain read sends
            // 2 and a put 4.
            uint16_t flags = mode == kPut   ? kDispatchPropertyPut
                             : mode == kGet ? kDispatchPropertyGet
                                            : kDispatchMethod | kDispatchPropertyGet;
            std::shared_ptr<Dispatch> object = *holder;  // the call may drop the script's last reference
            hr = object->Invoke(dispid, flags, args, mode == kPut, &result);
        }
    }
    // Thrown only after the block above has closed, because a Duktape throw may leave by longjmp,
    // which runs no destructors; the arguments and the extra object reference are released by
    // then.
    if (Failed(hr)) ThrowResult(ctx, hr);
    PushVariant(ctx, result);
}

// A member bound to its object: a method, or the getter or setter of a property.
duk_ret_t MemberFunction(duk_context* ctx) {
    // Taken before anything is pushed, while the stack holds just the script's arguments.
    duk_idx_t count = duk_get_top(ctx);
    duk_push_current_function(ctx);
    // Each fetched value stays on the stack, so the function lies one place deeper each time: -1,
    // -2, then -3. The object comes from the function and not from "this", so a method stored in a
    // variable still works.
    duk_get_prop_string(ctx, -1, kIdKey);
    auto dispid = static_cast<int32_t>(duk_get_int(ctx, -1));
    duk_get_prop_string(ctx, -2, kModeKey);
    auto mode = static_cast<Mode>(duk_get_int(ctx, -1));
    duk_get_prop_string(ctx, -3, kTargetKey);
    duk_idx_t target = duk_get_top_index(ctx);
    // Getters and setters also receive the property's name; only the value counts.
    if (mode == kGet) count = 0;
    if (mode == kPut) count = count > 0 ? 1 : 0;
    CallMember(ctx, target, dispid, mode, 0, count);
    return 1;
}

// Pushes a function for member `dispid` of the target at `target`.
void PushMemberFunction(duk_context* ctx, duk_idx_t target, int32_t dispid, Mode mode) {
    // Made absolute first, because a negative index would name another value once the function is
    // pushed.
    target = duk_normalize_index(ctx, target);
    duk_push_c_function(ctx, MemberFunction, DUK_VARARGS);
    duk_push_int(ctx, dispid);
    duk_put_prop_string(ctx, -2, kIdKey);
    duk_push_int(ctx, mode);
    duk_put_prop_string(ctx, -2, kModeKey);
    // The function holds a reference to the target, so the host object lives at least as long as a
    // method the script has kept.
    duk_dup(ctx, target);
    duk_put_prop_string(ctx, -2, kTargetKey);
}

// On false, dispid and kind must not be used: a failing GetIdOfName may have written an id
// already.
bool LookUp(duk_context* ctx, duk_idx_t target, duk_idx_t key, int32_t& dispid, MemberKind& kind) {
    if (!duk_is_string(ctx, key)) return false;
    WString name = GetText(ctx, key);
    auto* holder = HolderAt(ctx, target);
    if (!holder || !*holder || Failed((*holder)->GetIdOfName(name, dispid))) return false;
    kind = (*holder)->GetMemberKind(dispid);
    return true;
}

// Proxy trap get(target, key, receiver).
duk_ret_t TrapGet(duk_context* ctx) {
    int32_t dispid = 0;
    MemberKind kind = MemberKind::Method;
    if (!LookUp(ctx, 0, 1, dispid, kind)) return 0;  // undefined
    // Reading a property calls the host at once. Reading a method only yields a new bound
    // function, and the host is called when the script calls that.
    if (kind == MemberKind::Property) {
        CallMember(ctx, 0, dispid, kGet, 0, 0);
    } else {
        PushMemberFunction(ctx, 0, dispid, kCall);
    }
    return 1;
}

// Proxy trap set(target, key, value, receiver).
duk_ret_t TrapSet(duk_context* ctx) {
    int32_t dispid = 0;
    MemberKind kind = MemberKind::Method;
    // Assigning to an unknown name throws, while reading one gives undefined.
    if (!LookUp(ctx, 0, 1, dispid, kind)) ThrowResult(ctx, kMemberNotFound);
    // Sent as a put whatever the member's kind is; the host decides whether to accept it. The
    // value is the trap's third argument, hence index 2.
    CallMember(ctx, 0, dispid, kPut, 2, 1);
    // A set trap has to return a true value, or strict code gets a TypeError. It lies above the
    // unused result that CallMember pushed.
    duk_push_true(ctx);
    return 1;
}

// ---- Runs.

struct RunRequest {
    std::string code;
    bool execute = true;  // false: compile only
    HResult result = kOk;
    ExcepInfo error;
};

// Expects the thrown value on top of the stack and leaves it there for SafeRun to pop.
void ReadError(duk_context* ctx, RunRequest& run) {
    run.error.code = kScriptError;
    if (duk_is_error(ctx, -1) || duk_is_object(ctx, -1)) {
        // The lookup pushes one value even when the property is missing, so one pop fits both
        // outcomes. Going through 64 and then 32 unsigned bits makes -2147352573 and 2147614723
        // the same code, 0x80020003.
        if (duk_get_prop_string(ctx, -1, "number") && duk_is_number(ctx, -1))
            run.error.code = static_cast<HResult>(static_cast<uint32_t>(static_cast<int64_t>(duk_get_number(ctx, -1))));
        duk_pop(ctx);
        if (!duk_get_prop_string(ctx, -1, kLineKey)) {
            duk_pop(ctx);
            duk_get_prop_string(ctx, -1, "lineNumber");
        }
        run.error.line = duk_get_int(ctx, -1);
        duk_pop(ctx);
    }
    duk_dup_top(ctx);
    duk_safe_to_string(ctx, -1);
    run.error.description = GetText(ctx, -1);
    duk_pop(ctx);
    // Syntax errors name their line in the message: "... (line 3)".
    const WString& text = run.error.description;
    size_t at = text.rfind(u"(line ");
    if (at != WString::npos && text.back() == u')') {
        int line = 0;
        for (size_t i = at + 6; i + 1 < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
            line = line * 10 + (text[i] - u'0');
        // Without digits the line stays 0 here and the one found earlier is kept.
        if (line > 0) run.error.line = line;
    }
    // A script may throw an object with any number, such as 5; a code that is not negative would
    // pass for success in Run.
    if (run.error.code >= 0) run.error.code = kScriptError;
}

duk_ret_t SafeRun(duk_context* ctx, void* udata) {
    auto& run = *static_cast<RunRequest*>(udata);
    duk_push_lstring(ctx, run.code.data(), run.code.size());
    duk_push_string(ctx, "script");
    // Compiling leaves a function or an error, and calling replaces the function with a result or
    // an error. One value is therefore on the stack on each path, and the single pop below fits
    // them all.
    if (duk_pcompile(ctx, 0) != 0 || (run.execute && duk_pcall(ctx, 0) != 0)) {
        ReadError(ctx, run);
        run.result = run.error.code;
    }
    duk_pop(ctx);
    return 0;
}

struct NamedItem {
    WString name;
    uint32_t flags;
    std::shared_ptr<Dispatch> object;
};

// Runs inside duk_safe_call because each push may throw when memory runs out. The global object
// and the proxy stay at the bottom, which is what the offsets -4 and -5 count down to.
duk_ret_t SafeAddItem(duk_context* ctx, void* udata) {
    auto& item = *static_cast<NamedItem*>(udata);
    duk_push_global_object(ctx);
    PushDispatch(ctx, item.object);
    if (item.flags & kItemIsVisible) {
        PushText(ctx, item.name);
        duk_dup(ctx, -2);
        duk_put_prop(ctx, -4);
    }
    if (item.flags & kItemGlobalMembers) {
        // The proxy can stand in for a target, since HolderAt reads through it.
        duk_idx_t proxy = duk_get_top_index(ctx);
        for (const WString& name : item.object->GlobalNames()) {
            int32_t dispid = 0;
            // A name the object lists but cannot resolve is left out, and the remaining names are
            // still added.
            if (Failed(item.object->GetIdOfName(name, dispid))) continue;
            PushText(ctx, name);
            if (item.object->GetMemberKind(dispid) == MemberKind::Property) {
                PushMemberFunction(ctx, proxy, dispid, kGet);
                PushMemberFunction(ctx, proxy, dispid, kPut);
                // Defined as an accessor so that each use of the bare global name reaches the
                // host, not a value copied when the item was added.
                duk_def_prop(ctx, -5, DUK_DEFPROP_HAVE_GETTER | DUK_DEFPROP_HAVE_SETTER | DUK_DEFPROP_SET_ENUMERABLE);
            } else {
                PushMemberFunction(ctx, proxy, dispid, kCall);
                duk_put_prop(ctx, -4);
            }
        }
    }
    duk_pop_2(ctx);
    return 0;
}

// Must succeed before any host object is pushed, as PushDispatch takes the handler from the stash.
duk_ret_t SafeSetUp(duk_context* ctx, void*) {
    duk_push_heap_stash(ctx);
    duk_push_object(ctx);
    duk_push_c_function(ctx, TrapGet, 3);
    duk_put_prop_string(ctx, -2, "get");
    duk_push_c_function(ctx, TrapSet, 4);
    duk_put_prop_string(ctx, -2, "set");
    duk_put_prop_string(ctx, -2, kHandlerKey);
    duk_pop(ctx);
    // The engine's own object gives scripts nothing they need.
    duk_push_global_object(ctx);
    duk_del_prop_string(ctx, -1, "Duktape");
    duk_pop(ctx);
    return 0;
}

class DuktapeEngine final : public ScriptEngine {
public:
    explicit DuktapeEngine(const Limits& limits) { heap_.limits = limits; }
    // Closing in the destructor's body means that the finalizers and frees of the dying heap still
    // find heap_ intact.
    ~DuktapeEngine() override { Close(); }

    HResult SetScriptSite(ScriptSite* site) override {
        if (state_ == ScriptState::Closed) return kUnexpected;
        site_ = site;
        return kOk;
    }

    HResult InitNew() override {
        // A second call fails while a heap exists, so the first heap and its contents are not
        // lost.
        if (heap_.ctx) return kUnexpected;
        heap_.ctx = duk_create_heap(Allocate, Reallocate, Free, &heap_, Fatal);
        if (!heap_.ctx) return kOutOfMemory;
        // One result is asked for, so one value is left on success and on failure alike; both
        // paths pop it.
        if (duk_safe_call(heap_.ctx, SafeSetUp, nullptr, 0, 1) != DUK_EXEC_SUCCESS) {
            duk_pop(heap_.ctx);
            Close();
            return kOutOfMemory;
        }
        duk_pop(heap_.ctx);
        state_ = ScriptState::Initialized;
        return kOk;
    }

    HResult AddNamedItem(WStringView name, uint32_t flags) override {
        if (!heap_.ctx || !site_) return kUnexpected;
        NamedItem item{WString(name), flags, nullptr};
        HResult hr = site_->GetItemInfo(name, item.object);
        if (Failed(hr)) return hr;
        // SafeAddItem calls methods on the object, so null must stop here.
        if (!item.object) return kInvalidArg;
        int rc = duk_safe_call(heap_.ctx, SafeAddItem, &item, 0, 1);
        duk_pop(heap_.ctx);
        return rc == DUK_EXEC_SUCCESS ? kOk : kOutOfMemory;
    }

    HResult SetScriptState(ScriptState state) override {
        if (!heap_.ctx) return kUnexpected;
        if (state == ScriptState::Closed) return Close();
        state_ = state;
        if (state != ScriptState::Connected && state != ScriptState::Started) return kOk;
        HResult first = kOk;
        std::vector<std::string> queued;
        // Emptied before the first run, so a host object that sets the state again from inside a
        // script does not run the same text twice.
        queued.swap(queued_);
        for (std::string& code : queued) {
            ExcepInfo error;
            HResult hr = Run(std::move(code), true, &error);
            // The remaining texts still run after a failure; the caller gets the first failing
            // code, and the site hears of each one.
            if (Failed(hr) && Succeeded(first)) first = hr;
        }
        return first;
    }

    HResult ParseScriptText(WStringView code, ExcepInfo* error) override {
        if (!heap_.ctx) return kUnexpected;
        std::string text = ToEngineText(code);
        if (state_ == ScriptState::Connected || state_ == ScriptState::Started)
            return Run(std::move(text), true, error);
        // Not running yet: report syntax errors now, run the text once the engine is connected.
        HResult hr = Run(text, false, error);
        // Only text that compiled is queued. It is kept as source and compiled again when it runs.
        if (Succeeded(hr)) queued_.push_back(std::move(text));
        return hr;
    }

    HResult Close() override {
        if (heap_.ctx) {
            // Destroying the heap runs the finalizers, which release the host objects scripts
            // still held.
            duk_destroy_heap(heap_.ctx);
            heap_.ctx = nullptr;
        }
        queued_.clear();
        state_ = ScriptState::Closed;
        return kOk;
    }

private:
    HResult Run(std::string code, bool execute, ExcepInfo* error) {
        Heap& heap = heap_;
        // A host object called by a script may parse more text, so runs can nest. An inner run
        // keeps the outer deadline and capHit.
        bool outermost = heap.depth == 0;
        if (outermost) {
            heap.StartDeadline();
            heap.capHit = false;
        }
        RunRequest run;
        run.code = std::move(code);
        run.execute = execute;
        ++heap.depth;
        int rc = duk_safe_call(heap.ctx, SafeRun, &run, 0, 1);
        --heap.depth;
        duk_pop(heap.ctx);
        // Reached when SafeRun itself is broken off, for example when ReadError throws while
        // reading the error. A code already stored in the request is kept.
        if (rc != DUK_EXEC_SUCCESS && Succeeded(run.result)) {
            run.result = kScriptError;
            run.error.code = kScriptError;
        }
        // The two flags matter only to a failed run: Duktape collects garbage and tries again
        // after a refused allocation, so a run can meet the cap and still succeed. The deadline is
        // tested first and wins when both are set.
        if (Failed(run.result)) {
            if (heap.timedOut) {
                run.result = run.error.code = kTimeout;
                run.error.description = u"The script ran past its deadline";
                plat::log::Write("script", "run stopped: past its deadline of %u ms", heap.limits.deadlineMs);
            } else if (heap.capHit) {
                run.result = run.error.code = kOutOfMemory;
                run.error.description = u"The script ran out of memory";
                plat::log::Write("script", "run stopped: its heap reached the cap of %zu bytes",
                                 heap.limits.heapCapBytes);
            }
        }
        // Frees what the run left behind, so the next one starts with room below the cap. An inner
        // run skips this.
        if (outermost && heap.capHit) duk_gc(heap.ctx, 0);
        if (Failed(run.result)) {
            // On success the caller's record is left as it was.
            if (error) *error = run.error;
            if (site_) site_->OnScriptError(run.error);
        }
        return run.result;
    }

    Heap heap_;
    // Not owned; the host keeps it alive while the engine may report to it.
    ScriptSite* site_ = nullptr;
    ScriptState state_ = ScriptState::Uninitialized;
    std::vector<std::string> queued_;
};

}  // namespace

HResult CreateScriptEngine(WStringView progId, const Limits& limits, std::unique_ptr<ScriptEngine>& engine) {
    // Cleared first, so an unknown name leaves the caller with null and not an earlier engine. The
    // name must match exactly, case included.
    engine.reset();
    if (progId != u"JScript") return kClassNotRegistered;
    engine = std::make_unique<DuktapeEngine>(limits);
    return kOk;
}

}  // namespace plat::script

// Called by the engine between instructions: true once the current run is past its deadline.
extern "C" int velmo_duk_timeout(void* udata) {
    // The user data must be the Heap that InitNew gave to duk_create_heap.
    return static_cast<plat::script::Heap*>(udata)->PastDeadline() ? 1 : 0;
}

// Called inside built-in calls (native calls, property accesses, regular expression steps) with the
// work's weight; true throws the engine's timeout error there.
extern "C" int velmo_duk_poll(void* udata, int weight) {
    auto* heap = static_cast<plat::script::Heap*>(udata);
    if (heap->depth == 0 || heap->quiet > 0) return 0;
    // With a budget of 256 and steps of weight 100, what remains is 156, 56, then -44, so the
    // third call reads the clock. Once timedOut is set the budget is skipped and each further call
    // reports it.
    if (!heap->timedOut && (heap->pollBudget -= weight) > 0) return 0;
    return heap->PastDeadline() ? 1 : 0;
}

// Adds the change to a counter, so nested finalizers are covered and the deadline applies again
// only when the sum is back at zero.
extern "C" void velmo_duk_quiet(void* udata, int change) { static_cast<plat::script::Heap*>(udata)->quiet += change; }
