// The process-wide add-on name mapper.
#include "addons/id_mapper.h"

#include <mutex>
#include <string>

namespace {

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
    if (g_references == 0 || --g_references != 0) return;
    delete g_instance;
    g_instance = nullptr;
}

WString CIdMapper::MapName(WStringView original) {
    std::lock_guard<std::recursive_mutex> guard(GlobalLock());
    if (m_counter == 0xFFFFFFFFu) m_prefix += u'$';
    std::string digits = std::to_string(m_counter);
    WString generated = m_prefix + WString(digits.begin(), digits.end());
    m_entries.push_back({WString(original), generated});
    ++m_counter;
    return generated;
}

bool CIdMapper::GetOriginal(WStringView generated, WString& original) {
    std::lock_guard<std::recursive_mutex> guard(GlobalLock());
    for (const Entry& entry : m_entries) {
        if (entry.generated == generated) {
            original = entry.original;
            return true;
        }
    }
    return false;
}

bool CIdMapper::GetGenerated(WStringView original, WString& generated) {
    std::lock_guard<std::recursive_mutex> guard(GlobalLock());
    for (const Entry& entry : m_entries) {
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
    m_entries.clear();
    m_counter = 0;
}

void CIdMapper::SetCounterForTest(uint32_t counter) {
    std::lock_guard<std::recursive_mutex> guard(GlobalLock());
    m_counter = counter;
}
