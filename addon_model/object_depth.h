#pragma once
// Add-on object trees nest (parameters hold controls that hold parameters ...). Trees come from the
// server and from scripts, so every recursive walk over them is bounded: a reader or a clone that
// would go deeper than kMaxObjectDepth yields nothing for that sub-object instead.

namespace addon {

inline constexpr int kMaxObjectDepth = 32;

// Counts the nesting of the walk running on this thread. Construct one per recursion level and
// give up (yield null) when Exceeded().
class ObjectDepthGuard {
public:
    ObjectDepthGuard();
    ~ObjectDepthGuard();
    ObjectDepthGuard(const ObjectDepthGuard&) = delete;
    ObjectDepthGuard& operator=(const ObjectDepthGuard&) = delete;

    bool Exceeded() const;
    // The current nesting level of this thread's walk (0 outside any walk).
    static int CurrentDepth();
};

}  // namespace addon
