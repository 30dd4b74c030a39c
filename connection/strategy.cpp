/*
 * Turns the saved connections into the ordered list that a connection attempt walks through.
 * Refresh takes one snapshot of the inputs, builds both the candidates and the roaming list from
 * it and rewinds the cursor; GetNext then hands the candidates out one by one. Before the first
 * Refresh both lists are empty and GetNext returns false. One class serves all strategies, and
 * index_ alone tells them apart.
 */
#include "connection/strategy.h"

#include <algorithm>

#include "foundation/strings.h"

namespace {

std::vector<TConnectionEntry> SavedEntries(const std::vector<TSavedConnection>& saved) {
    std::vector<TConnectionEntry> out;
    for (const TSavedConnection& s : saved) {
        TConnectionEntry entry;
        entry.name = s.name;
        entry.kind = s.kind;
        // A saved Wi-Fi name doubles as the SSID; other kinds, hotspots included, keep ssid empty.
        if (s.kind == ENTRY_WIFI) entry.ssid = WideToAnsi(s.name);
        out.push_back(std::move(entry));  // the provider id stays behind: found again by name
    }
    return out;
}

std::vector<TConnectionEntry> Without(std::vector<TConnectionEntry> list, std::initializer_list<uint32_t> kinds) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const TConnectionEntry& e) {
                                  return std::find(kinds.begin(), kinds.end(), e.kind) != kinds.end();
                              }),
               list.end());
    return list;
}

void ToFront(std::vector<TConnectionEntry>& list, uint32_t kind) {
    // Stable, so the saved priority order survives both among the moved entries and among the
    // rest.
    std::stable_partition(list.begin(), list.end(), [kind](const TConnectionEntry& e) { return e.kind == kind; });
}

class CBaseStrategy : public IStrategy {
public:
    CBaseStrategy(int index, std::function<StrategyInputs()> inputs) : index_(index), inputs_(std::move(inputs)) {}

    void Refresh() override {
        StrategyInputs in = inputs_();
        candidates_ = Build(in);
        filtered_ = Filter(in);
        cursor_ = 0;
    }
    bool GetNext(TConnectionEntry& entry) override {
        if (cursor_ >= candidates_.size()) return false;
        entry = candidates_[cursor_++];
        return true;
    }
    size_t GetCount() const override { return candidates_.size(); }
    void GetFiltered(std::vector<TConnectionEntry>& out) const override {
        out.insert(out.end(), filtered_.begin(), filtered_.end());
    }
    bool HasType(uint32_t kind) const override {
        return std::any_of(candidates_.begin(), candidates_.end(),
                           [kind](const TConnectionEntry& e) { return e.kind == kind; });
    }

private:
    std::vector<TConnectionEntry> Build(const StrategyInputs& in) const {
        std::vector<TConnectionEntry> saved = SavedEntries(in.saved);
        switch (index_) {
        case STRATEGY_WIFI_FIRST:
            // The kind moved last ends up first, so these calls run in reverse order of
            // preference: access point, Wi-Fi, hotspot, WiMAX becomes WiMAX, hotspot, Wi-Fi,
            // access point.
            ToFront(saved, ENTRY_WIFI);
            ToFront(saved, ENTRY_HOTSPOT);
            ToFront(saved, ENTRY_WIMAX);
            return saved;
        // Only cellular access points go; saved ActiveSync entries stay, as they do for the
        // cellular-only strategy.
        case STRATEGY_WIFI_ONLY: return Without(saved, {ENTRY_ACCESS_POINT});
        case STRATEGY_CELLULAR_FIRST: ToFront(saved, ENTRY_ACCESS_POINT); return saved;
        case STRATEGY_CELLULAR_ONLY: return Without(saved, {ENTRY_WIFI, ENTRY_HOTSPOT, ENTRY_WIMAX});
        case STRATEGY_AUTOMATIC: return saved;
        // The saved list plays no part here: WiMAX comes first if its window exists, then one
        // nameless entry for the system search.
        case STRATEGY_SYSTEM_SEARCH: {
            std::vector<TConnectionEntry> out;
            if (in.wimaxWindow) out.push_back({in.wimaxName, ENTRY_WIMAX, "", kNoProvider, nullptr});
            out.push_back({u"", ENTRY_SYSTEM_SEARCH, "", kNoProvider, nullptr});
            return out;
        }
        // Always-ask yields one entry even with nothing saved, so GetCount is 1 and not 0.
        default: return {{u"", ENTRY_ASK, "", kNoProvider, nullptr}};
        }
    }

    std::vector<TConnectionEntry> Filter(const StrategyInputs& in) const {
        std::vector<TConnectionEntry> saved = SavedEntries(in.saved);
        // Starts from the saved order again, so the reordering done in Build does not show in the
        // roaming list.
        if (index_ == STRATEGY_WIFI_FIRST) return Without(saved, {ENTRY_ACCESS_POINT});
        // Roaming back to cellular probes only cellular entries: probing the hotspot or WiMAX
        // we are on would tear the same connection down and up every round.
        if (index_ == STRATEGY_CELLULAR_FIRST)
            return Without(saved, {ENTRY_WIFI, ENTRY_HOTSPOT, ENTRY_WIMAX, ENTRY_ACTIVESYNC});
        return {};
    }

    int index_;
    std::function<StrategyInputs()> inputs_;
    std::vector<TConnectionEntry> candidates_;
    std::vector<TConnectionEntry> filtered_;
    size_t cursor_ = 0;
};

}  // namespace

std::unique_ptr<IStrategy> CreateStrategy(int index, std::function<StrategyInputs()> inputs) {
    // The bound follows EStrategyIndex: a strategy added as 7 would turn into always-ask until the
    // 6 is raised.
    if (index < 0 || index > 6) index = STRATEGY_ALWAYS_ASK;
    return std::make_unique<CBaseStrategy>(index, std::move(inputs));
}
