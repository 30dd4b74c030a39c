// The process-wide add-on name mapper.
#include "addons/id_mapper.h"

#include <mutex>
#include <string>

namespace {

// Gives out generated names for add-on object names and translates them in both directions by
// scanning one list from its oldest entry. All users share one instance, which the first
// GetInstance makes and the last matching Release deletes, so the two calls must be paired.
std::recursive_mutex& GlobalLock() {
    static std::recursive_mutex lock;
    return lock;
}
CIdMapper* g_instance = nullptr;
uint32_t g_references = 0;

}  // namespace

CIdMapper* CIdMapper::GetInstance() {
    std::lock_guard<std::recursive_mutex> guard(GlobalLock());
    if (!g_instance) g_instance = new CIdMapper();
    ++g_references;
    return g_instance;
}

void CIdMapper::Release() {
    std::lock_guard<std::recursive_mutex> guard(GlobalLock());
    // A count already at 0 stays there instead of wrapping; only the step from 1 to 0 deletes the
    // instance.
    if (g_references == 0 || --g_references != 0) return;
    delete g_instance;
    g_instance = nullptr;
}

WString CIdMapper::MapName(WStringView original) {
    std::lock_guard<std::recursive_mutex> guard(GlobalLock());
    // Before the number wraps, the prefix grows so that later names cannot repeat earlier ones:
    // after _ID_MAPPER_4294967294 come _ID_MAPPER_$4294967295 and then _ID_MAPPER_$0.
    if (counter_ == 0xFFFFFFFFu) prefix_ += u'$';
    std::string digits = std::to_string(counter_);
    WString generated = prefix_ + WString(digits.begin(), digits.end());
    entries_.push_back({WString(original), generated});
    ++counter_;
    return generated;
}

bool CIdMapper::GetOriginal(WStringView generated, WString& original) {
    std::lock_guard<std::recursive_mutex> guard(GlobalLock());
    for (const Entry& entry : entries_) {
        if (entry.generated == generated) {
            original = entry.original;
            return true;
        }
    }
    return false;
}

bool CIdMapper::GetGenerated(WStringView original, WString& generated) {
    std::lock_guard<std::recursive_mutex> guard(GlobalLock());
    for (const Entry& entry : entries_) {
        if (entry.original == original) {
            generated = entry.generated;
            return true;
        }
    }
    return false;
}

bool CIdMapper::HasOriginal(WStringView original) {
    WString unused;
    return GetGenerated(original, unused);
}

void CIdMapper::Reset() {
    std::lock_guard<std::recursive_mutex> guard(GlobalLock());
    entries_.clear();
    counter_ = 0;
}

void CIdMapper::SetCounterForTest(uint32_t counter) {
    std::lock_guard<std::recursive_mutex> guard(GlobalLock());
    counter_ = counter;
}
