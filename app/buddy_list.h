#pragma once
// The buddy list's order: buddy records in display order, kept in blocks of a bounded size so that
// an insertion, a removal and the conversion between a buddy, its index and its visible index cost
// a walk over the blocks plus one block, not the whole list. Each block knows how many of its
// buddies are visible, and each record in the list points at its block. Not locked: the storage's
// buddy lock guards it, but the visible count may be read without it. Records are not owned.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct BuddyRecord;

// A run of the list's buddies, in order.
struct BuddyListBlock {
    std::vector<BuddyRecord*> items;
    int32_t visible = 0;
};

// Where a record sits in the list: its block, null out of the list. A copy of a record is not in
// the list, so the place is not copied.
struct BuddyListPlace {
    BuddyListBlock* block = nullptr;
    BuddyListPlace() = default;
    BuddyListPlace(const BuddyListPlace&) {}
    BuddyListPlace& operator=(const BuddyListPlace&) { return *this; }
};

class CBuddyList {
public:
    using Before = bool (*)(const BuddyRecord* a, const BuddyRecord* b);

    explicit CBuddyList(Before before) : before_(before) {}

    int32_t Size() const { return size_; }
    int32_t VisibleCount() const { return visible_.load(std::memory_order_relaxed); }

    // Inserts in front of the first buddy that does not come before it; its index.
    int32_t Insert(BuddyRecord* buddy);
    // Takes the buddy out; false when it is not in the list.
    bool Erase(BuddyRecord* buddy);
    // The buddy's index, or -1.
    int32_t IndexOf(const BuddyRecord* buddy) const;
    // The buddy at the index, or null.
    BuddyRecord* At(int32_t index) const;
    // The index of the buddy at the visible index; false when there is none.
    bool VisibleToIndex(int32_t visibleIndex, int32_t& index) const;
    // Appends the visible buddies from the visible index on, at most count of them.
    void VisibleRange(int32_t firstVisible, int32_t count, std::vector<BuddyRecord*>& out) const;
    // The number of visible buddies in front of the index.
    int32_t VisibleBefore(int32_t index) const;
    // Counts the visible flags again, after they were set from outside.
    void RecountVisible();

    // Every buddy in order.
    std::vector<BuddyRecord*> Items() const;
    // Replaces the whole list by the buddies, which are in display order already.
    void Assign(const std::vector<BuddyRecord*>& buddies);
    // Empties the list without touching its records: the caller destroys them or assigns them again.
    void Clear();

    // Calls fn for each buddy in order while it returns true.
    template <typename Fn>
    void ForEach(Fn fn) const {
        for (const auto& block : blocks_)
            for (BuddyRecord* buddy : block->items)
                if (!fn(buddy)) return;
    }

private:
    using Block = BuddyListBlock;
    // The block's position among the blocks and the index of its first buddy.
    void Locate(const Block* block, size_t& position, int32_t& first) const;
    void Split(size_t position);

    Before before_;
    std::vector<std::unique_ptr<Block>> blocks_;
    int32_t size_ = 0;
    std::atomic<int32_t> visible_{0};
};
