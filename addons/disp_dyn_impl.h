/*
 * Lets a class T answer script calls from the rows that T::Table() returns, with T deriving from
 * IDispDynImpl<T>. GetIdOfName turns a name into an id, and Invoke uses the id to find a row,
 * convert the arguments and call its member. Ids can come from row positions, so the table's order
 * must stay the same between the two calls.
 */
#pragma once
// Table-driven dispatch for the objects scripts see: members found by name without regard to
// case, overloads chosen by argument count, arguments converted to the member's types.
#include <cstdint>
#include <vector>

#include "platform/script/dispatch.h"

namespace addons {

using plat::script::HResult;
using plat::script::Variant;
using plat::script::VarType;
using Args = std::vector<Variant>;  // in script order, converted to the entry's types

inline constexpr uint16_t kInvokeMethod = 1;
inline constexpr uint16_t kInvokeGet = 2;
inline constexpr uint16_t kInvokePut = 4;
inline constexpr int32_t kByPosition = -1;  // the entry's DISPID is its position, counting from 1

template <typename T>
struct DispEntry {
    // May be null; GetIdOfName then passes the row over.
    const char16_t* name;
    int32_t dispid;  // kByPosition, or plat::script::kDispIdPropertyPut for the put half of the entry before
    uint16_t kind;
    VarType result;
    std::vector<VarType> args;
    HResult (T::*member)(Args& args, Variant& result);
};

bool SameNameNoCase(WStringView a, WStringView b);

template <typename T>
class IDispDynImpl : public plat::script::Dispatch {
public:
    // The first row with the name gives the id, so an overload further down is reached only if its
    // dispid repeats that id.
    HResult GetIdOfName(WStringView name, int32_t& dispid) override {
        const auto& table = T::Table();
        for (size_t i = 0; i < table.size(); ++i) {
            if (table[i].name && SameNameNoCase(table[i].name, name)) {
                dispid = IdOf(table, i);
                return plat::script::kOk;
            }
        }
        dispid = plat::script::kDispIdUnknown;
        return plat::script::kUnknownName;
    }

    HResult Invoke(int32_t dispid, uint16_t flags, std::vector<Variant>& args, bool namedPut,
                   Variant* result) override {
        // A named argument is accepted only for a plain property put.
        if (namedPut && flags != plat::script::kDispatchPropertyPut) return plat::script::kNoNamedArgs;
        const auto& table = T::Table();
        for (size_t i = 0; i < table.size(); ++i) {
            if (table[i].dispid == plat::script::kDispIdPropertyPut || IdOf(table, i) != dispid) continue;
            size_t at = i;
            // A put goes to the row right after the matching one if that row is marked as its put
            // half.
            if (flags == plat::script::kDispatchPropertyPut && i + 1 < table.size() &&
                table[i + 1].dispid == plat::script::kDispIdPropertyPut)
                at = i + 1;
            const DispEntry<T>& entry = table[at];
            // Another argument count means another overload: the search goes on to the next row
            // with this id.
            if (entry.args.size() != args.size()) continue;
            Args converted(args.size());
            // With three arguments, k = 0 reads args[2].
            for (size_t k = 0; k < args.size(); ++k) {
                // Arguments arrive last first.
                if (plat::script::Failed(
                        plat::script::ChangeType(args[args.size() - 1 - k], entry.args[k], converted[k])))
                    return plat::script::kTypeMismatch;
            }
            // Gives the member somewhere to write when the caller wants no result.
            Variant scratch;
            return (static_cast<T*>(this)->*entry.member)(converted, result ? *result : scratch);
        }
        return plat::script::kMemberNotFound;
    }

    // Put halves are skipped, so the row before them decides. An unknown id counts as a method.
    plat::script::MemberKind GetMemberKind(int32_t dispid) override {
        const auto& table = T::Table();
        for (size_t i = 0; i < table.size(); ++i) {
            if (table[i].dispid != plat::script::kDispIdPropertyPut && IdOf(table, i) == dispid)
                return table[i].kind == kInvokeGet ? plat::script::MemberKind::Property
                                                   : plat::script::MemberKind::Method;
        }
        return plat::script::MemberKind::Method;
    }

private:
    static int32_t IdOf(const std::vector<DispEntry<T>>& table, size_t i) {
        return table[i].dispid == kByPosition ? static_cast<int32_t>(i + 1) : table[i].dispid;
    }
};

}  // namespace addons
