#pragma once
// A hash map kept as many small maps, chosen by the top bits of the key's hash. A map that grows
// past its buckets rehashes every key it holds at once, which with a hundred thousand keys holds its
// caller for tens of milliseconds; split, a growth rehashes the keys of one small map only. Not
// locked.
#include <array>
#include <climits>
#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>

template <typename Key, typename Value>
class CSplitMap {
public:
    // The value of the key, or null.
    Value* Find(const Key& key) {
        Map& part = PartOf(key);
        const auto found = part.find(key);
        return found == part.end() ? nullptr : &found->second;
    }
    bool Contains(const Key& key) const {
        const Map& part = PartOf(key);
        return part.find(key) != part.end();
    }
    // The key's value, made from the arguments when the key is new; true when it was.
    template <typename... Args>
    std::pair<Value*, bool> TryEmplace(const Key& key, Args&&... args) {
        const auto [at, made] = PartOf(key).try_emplace(key, std::forward<Args>(args)...);
        return {&at->second, made};
    }
    Value& operator[](const Key& key) { return PartOf(key)[key]; }
    void Erase(const Key& key) { PartOf(key).erase(key); }
    void Clear() {
        for (Map& part : parts_) part.clear();
    }

private:
    using Map = std::unordered_map<Key, Value>;
    static constexpr int kBits = 8;

    static size_t PartIndex(const Key& key) { return std::hash<Key>{}(key) >> (sizeof(size_t) * CHAR_BIT - kBits); }
    Map& PartOf(const Key& key) { return parts_[PartIndex(key)]; }
    const Map& PartOf(const Key& key) const { return parts_[PartIndex(key)]; }

    std::array<Map, size_t{1} << kBits> parts_;
};
