/*
 * Keeps plain buddy pointers in the order of before_, cut into blocks that each count how many of
 * their buddies are shown, so that lookups by index or by visible row can skip whole blocks.
 * Insert, Split and Assign store the block in buddy->listPlace, and Erase and IndexOf start from
 * there instead of searching by order. The counts are taken from buddy->visible, so whoever
 * changes that flag on a buddy in the list has to call RecountVisible before the counts are used
 * or the buddy is erased. Nothing here deletes a buddy.
 */
#include "app/buddy_list.h"

#include <algorithm>

#include "app/common_storage.h"

namespace {

// A block is split in two when it grows past this many buddies.
constexpr size_t kMaxBlock = 512;

}  // namespace

// Adds up the sizes of the blocks in front to get the list index of this block's first buddy. With
// blocks of 256, 300 and 40, the third gives position 2 and first 556.
void CBuddyList::Locate(const Block* block, size_t& position, int32_t& first) const {
    first = 0;
    for (position = 0; position < blocks_.size(); ++position) {
        if (blocks_[position].get() == block) return;
        first += static_cast<int32_t>(blocks_[position]->items.size());
    }
}

// 513 buddies become 256 and 257. Blocks live behind unique_ptr, so inserting into blocks_ moves
// no block and the pointers in listPlace stay good; those of the half that moves are rewritten
// here.
void CBuddyList::Split(size_t position) {
    Block& full = *blocks_[position];
    auto back = std::make_unique<Block>();
    const auto half = full.items.begin() + static_cast<long>(full.items.size() / 2);
    back->items.assign(half, full.items.end());
    full.items.erase(half, full.items.end());
    for (BuddyRecord* buddy : back->items) {
        buddy->listPlace.block = back.get();
        back->visible += buddy->visible ? 1 : 0;
    }
    full.visible -= back->visible;
    blocks_.insert(blocks_.begin() + static_cast<long>(position) + 1, std::move(back));
}

// Returns the new buddy's index in the whole list. lower_bound puts it in front of buddies of
// equal rank. The index is worked out before Split, which leaves every index as it was.
int32_t CBuddyList::Insert(BuddyRecord* buddy) {
    if (blocks_.empty()) blocks_.push_back(std::make_unique<Block>());
    // The first block whose last buddy does not come before the new one holds its place; past
    // every block, it goes to the end of the last.
    const auto found = std::partition_point(blocks_.begin(), blocks_.end(), [&](const std::unique_ptr<Block>& b) {
        return b->items.empty() || before_(b->items.back(), buddy);
    });
    const size_t position = found == blocks_.end() ? blocks_.size() - 1 : static_cast<size_t>(found - blocks_.begin());
    Block& block = *blocks_[position];
    const auto at = std::lower_bound(block.items.begin(), block.items.end(), buddy, before_);
    const auto offset = static_cast<int32_t>(at - block.items.begin());
    block.items.insert(at, buddy);
    block.visible += buddy->visible ? 1 : 0;
    buddy->listPlace.block = &block;
    ++size_;
    visible_ += buddy->visible ? 1 : 0;
    int32_t first = 0;
    for (size_t i = 0; i < position; ++i) first += static_cast<int32_t>(blocks_[i]->items.size());
    if (block.items.size() > kMaxBlock) Split(position);
    return first + offset;
}

// Goes by listPlace, not by before_, so it still finds a buddy whose sort key has changed. False
// means that the buddy was in no block. A block that becomes empty is dropped.
bool CBuddyList::Erase(BuddyRecord* buddy) {
    Block* block = buddy->listPlace.block;
    if (!block) return false;
    buddy->listPlace.block = nullptr;
    block->items.erase(std::find(block->items.begin(), block->items.end(), buddy));
    block->visible -= buddy->visible ? 1 : 0;
    --size_;
    visible_ -= buddy->visible ? 1 : 0;
    if (block->items.empty()) {
        size_t position = 0;
        int32_t first = 0;
        Locate(block, position, first);
        blocks_.erase(blocks_.begin() + static_cast<long>(position));
    }
    return true;
}

int32_t CBuddyList::IndexOf(const BuddyRecord* buddy) const {
    const Block* block = buddy->listPlace.block;
    if (!block) return -1;
    size_t position = 0;
    int32_t first = 0;
    Locate(block, position, first);
    const auto& items = block->items;
    return first + static_cast<int32_t>(std::find(items.begin(), items.end(), buddy) - items.begin());
}

// An index below 0 or past the end gives null.
BuddyRecord* CBuddyList::At(int32_t index) const {
    if (index < 0) return nullptr;
    for (const auto& block : blocks_) {
        const auto n = static_cast<int32_t>(block->items.size());
        if (index < n) return block->items[static_cast<size_t>(index)];
        index -= n;
    }
    return nullptr;
}

// Writes index only on success. Take a block of 4 with 2 shown, then a block of one hidden and one
// shown: visible row 2 skips the first block, becomes 0 and lands on index 4 + 1 = 5.
bool CBuddyList::VisibleToIndex(int32_t visibleIndex, int32_t& index) const {
    if (visibleIndex < 0 || visibleIndex >= VisibleCount()) return false;
    int32_t first = 0;
    for (const auto& block : blocks_) {
        if (visibleIndex >= block->visible) {
            visibleIndex -= block->visible;
            first += static_cast<int32_t>(block->items.size());
            continue;
        }
        for (size_t i = 0; i < block->items.size(); ++i) {
            if (!block->items[i]->visible) continue;
            if (visibleIndex-- == 0) {
                index = first + static_cast<int32_t>(i);
                return true;
            }
        }
    }
    return false;
}

// Appends to out without clearing it, and gives fewer than count when the list runs out. A
// negative firstVisible acts as 0.
void CBuddyList::VisibleRange(int32_t firstVisible, int32_t count, std::vector<BuddyRecord*>& out) const {
    int32_t skip = firstVisible;
    for (const auto& block : blocks_) {
        if (count <= 0) return;
        if (skip >= block->visible) {
            skip -= block->visible;
            continue;
        }
        for (BuddyRecord* buddy : block->items) {
            if (!buddy->visible) continue;
            if (skip > 0) {
                --skip;
                continue;
            }
            out.push_back(buddy);
            if (--count == 0) return;
        }
    }
}

int32_t CBuddyList::VisibleBefore(int32_t index) const {
    if (index <= 0) return 0;
    if (index >= size_) return VisibleCount();
    // From whichever end of the list is nearer, and inside the block from its nearer end: the new
    // buddy's range ends at the last row, and most conversions are near one end or the other.
    int32_t visible = 0, first = 0;
    const Block* block = nullptr;
    if (index < size_ / 2) {
        for (const auto& b : blocks_) {
            const auto n = static_cast<int32_t>(b->items.size());
            if (index < first + n) {
                block = b.get();
                break;
            }
            visible += b->visible;
            first += n;
        }
    } else {
        visible = VisibleCount();
        first = size_;
        for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
            first -= static_cast<int32_t>((*it)->items.size());
            visible -= (*it)->visible;
            if (index >= first) {
                block = it->get();
                break;
            }
        }
    }
    // The two early returns leave index inside the list, so one of the loops has set block by now.
    const auto at = static_cast<size_t>(index - first);
    const auto& items = block->items;
    // A block whose buddies are all shown (no search filter) or all hidden needs no walk.
    if (block->visible == static_cast<int32_t>(items.size())) return visible + static_cast<int32_t>(at);
    if (block->visible == 0) return visible;
    if (at <= items.size() / 2) {
        for (size_t i = 0; i < at; ++i) visible += items[i]->visible ? 1 : 0;
    } else {
        // Counts down from the far end: with 10 buddies, 4 of them shown, and at = 8, one shown
        // among the last two gives 4 - 1 = 3.
        visible += block->visible;
        for (size_t i = at; i < items.size(); ++i) visible -= items[i]->visible ? 1 : 0;
    }
    return visible;
}

void CBuddyList::RecountVisible() {
    int32_t visible = 0;
    for (const auto& block : blocks_) {
        block->visible = static_cast<int32_t>(
            std::count_if(block->items.begin(), block->items.end(), [](const BuddyRecord* b) { return b->visible; }));
        visible += block->visible;
    }
    visible_ = visible;
}

std::vector<BuddyRecord*> CBuddyList::Items() const {
    std::vector<BuddyRecord*> all;
    all.reserve(static_cast<size_t>(size_));
    for (const auto& block : blocks_) all.insert(all.end(), block->items.begin(), block->items.end());
    return all;
}

// Takes the order as given, so buddies must already be sorted by before_. Blocks are filled to
// 256, half the limit, which leaves room for inserts before a split: 600 buddies give 256, 256 and
// 88.
void CBuddyList::Assign(const std::vector<BuddyRecord*>& buddies) {
    Clear();
    for (size_t at = 0; at < buddies.size(); at += kMaxBlock / 2) {
        auto block = std::make_unique<Block>();
        block->items.assign(buddies.begin() + static_cast<long>(at),
                            buddies.begin() + static_cast<long>(std::min(buddies.size(), at + kMaxBlock / 2)));
        for (BuddyRecord* buddy : block->items) buddy->listPlace.block = block.get();
        blocks_.push_back(std::move(block));
    }
    size_ = static_cast<int32_t>(buddies.size());
    RecountVisible();
}

void CBuddyList::Clear() {
    blocks_.clear();
    size_ = 0;
    visible_ = 0;
}
