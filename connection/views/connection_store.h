#pragma once
// What the connection screens need of the saved connections (the "connection group"): the list in
// priority order and the edits the group screen makes. The program's settings implement it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/types.h"
#include "platform/ui/types.h"

namespace ui {
struct ImageHolder;
}

struct TGroupRow {
    WString name;
    int32_t kind = 0;
    uint16_t providerId = 0xFFFF;
    const ui::ImageHolder* icon = nullptr;  // the entry's picture, drawn at the row's left edge
    wnd::COLORREF iconColour = 0;           // its transparent colour
    bool operator==(const TGroupRow&) const = default;
};

inline constexpr int32_t kActiveSyncKind = 1;

class IConnectionStore {
public:
    virtual ~IConnectionStore() = default;
    virtual std::vector<TGroupRow> Connections() = 0;  // by priority, each with its picture
    virtual void ShowWait(uint32_t textId) = 0;
    virtual void EndWait() = 0;
    virtual void MoveConnectionUp(size_t index) = 0;
    virtual void MoveConnectionDown(size_t index) = 0;
    virtual void RemoveConnection(size_t index) = 0;
    virtual void SetActiveSyncAllowed(bool allowed) = 0;
    // Writes the group to the registry.
    virtual void SaveConnectionGroups() = 0;
};

// The stored strategy ("ConnectionPriority") and the manager that takes it.
class IConnectionPriorityStore {
public:
    virtual ~IConnectionPriorityStore() = default;
    virtual int ConnectionPriority() = 0;
    // Writes the value; true when stored (the settings then keep it too).
    [[nodiscard]] virtual bool WriteConnectionPriority(int value) = 0;
    // The connection manager takes the strategy for this run.
    virtual void SetStrategy(int value) = 0;
};
