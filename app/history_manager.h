#pragma once
// The call history kept across runs: one binary registry value per finished call.
#include <vector>

#include "app/history_record.h"
#include "foundation/registry.h"
#include "foundation/sync.h"

class CHistoryManager {
public:
    CHistoryManager();
    virtual ~CHistoryManager();
    CHistoryManager(const CHistoryManager&) = delete;
    CHistoryManager& operator=(const CHistoryManager&) = delete;

    // Stores the record under its id, or under the next free id when that one is taken; returns the
    // id it was stored under (the caller keeps it, so that a later delete finds this record).
    virtual int32_t AddRecord(const HistoryRecord& record);
    // Deletes the record stored under id; a missing one is no error.
    virtual void DeleteRecord(int32_t id);
    // Appends one new record per stored call; the caller owns them.
    void Load(std::vector<HistoryRecord*>& records);

private:
    CRegistryKey key_;
    CCriticalSection lock_;
};
