#pragma once
// Process-wide names for add-on object names, which may repeat between add-ons: each mapping gets
// a generated name of its own, translated both ways. Every operation takes one global lock.
#include <cstdint>
#include <vector>

#include "platform/base/types.h"

class CIdMapper {
public:
    // The instance, created on first use; each call takes a reference that Release gives back.
    static CIdMapper* GetInstance();
    void Release();

    // A new generated name for the original, also when the original is mapped already.
    WString MapName(WStringView original);
    // The first entry's original for a generated name (exact match); false when none.
    bool GetOriginal(WStringView generated, WString& original);
    // The first (oldest) entry's generated name for an original; false when none.
    bool GetGenerated(WStringView original, WString& generated);
    bool HasOriginal(WStringView original);
    // Forgets every entry; numbering starts at 0 again, the prefix stays.
    void Reset();

    // For tests: the next number handed out.
    void SetCounterForTest(uint32_t counter);

    virtual ~CIdMapper() = default;

private:
    CIdMapper() = default;

    struct Entry {
        WString original;
        WString generated;
    };
    std::vector<Entry> entries_;
    WString prefix_ = u"_ID_MAPPER_";
    uint32_t counter_ = 0;
};
