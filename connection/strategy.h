#pragma once
// Connection strategies: the saved connections turned into an ordered list of candidates, one
// strategy per value 0-6 of "ConnectionPriority", and the candidates for roaming back.
#include <functional>
#include <memory>
#include <vector>

#include "connection/connection_host.h"

enum EStrategyIndex {
    STRATEGY_WIFI_FIRST = 0,
    STRATEGY_WIFI_ONLY = 1,
    STRATEGY_CELLULAR_FIRST = 2,
    STRATEGY_CELLULAR_ONLY = 3,
    STRATEGY_ALWAYS_ASK = 4,
    STRATEGY_AUTOMATIC = 5,
    STRATEGY_SYSTEM_SEARCH = 6,
};

class IStrategy {
public:
    virtual ~IStrategy() = default;
    // Rebuilds the candidates and puts the cursor before the first.
    virtual void Refresh() = 0;
    // The candidate under the cursor, which then moves on; false when none is left.
    virtual bool GetNext(TConnectionEntry& entry) = 0;
    virtual size_t GetCount() const = 0;
    // Appends the candidates for roaming back (nothing for most strategies).
    virtual void GetFiltered(std::vector<TConnectionEntry>& out) const = 0;
    virtual bool HasType(uint32_t kind) const = 0;
};

struct StrategyInputs {
    std::vector<TSavedConnection> saved;  // in priority order
    bool wimaxWindow = false;             // the WiMAX program's window exists
    WString wimaxName;                    // string 962
};

// The strategy of index (0-6; anything else gives always-ask). inputs is read at every Refresh.
std::unique_ptr<IStrategy> CreateStrategy(int index, std::function<StrategyInputs()> inputs);
