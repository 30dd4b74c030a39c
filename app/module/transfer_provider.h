#pragma once
// The file transfers of the session as rows for the screens: the module hands the engine's transfer
// events to the provider on the GUI thread, the provider keeps one item per transfer (newest first)
// and tells its consumers what changed.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/file_transfer_info.h"
#include "platform/base/types.h"

enum TransferState : int32_t {
    TRANSFER_PAUSED = 0,
    TRANSFER_RUNNING = 1,
    TRANSFER_DONE = 2,
    TRANSFER_CANCELLED = 3,
    TRANSFER_FAILED = 4,
};

struct TransferItem {
    WString fileName;
    WString filePath;
    uint32_t size = 0;
    int32_t kind = 0;
    WString peerId;
    uint8_t transferId = 0;
    int32_t direction = 0;  // 0 received
    WString peerName;
    int32_t state = TRANSFER_RUNNING;
    int32_t percent = 0;
    WString statusText;       // kept by the transfers view
    uint64_t order = 0;       // when it came, for sorting by time
    bool keepsAwake = false;  // counted in the keep-awake hold until it ends
};

// What the provider reports: kind 0 new, 1 progress, 2 status (0 paused, 1 resumed, 2 completed),
// 3 error (0 cancelled here, 1 failed or cancelled by the peer, 3 removed from the list).
struct FileTransferData {
    enum Kind : int32_t { kNew = 0, kProgress = 1, kStatus = 2, kError = 3 };
    int32_t kind = kNew;
    uint8_t transferId = 0;
    const FileTransferInfo* info = nullptr;  // kNew: lent for the call
    int32_t value = 0;                       // percent, status or reason
    static constexpr int32_t kReasonRemoved = 3;
};

class IDataConsumer {
public:
    virtual void OnData(const FileTransferData& data) = 0;

protected:
    ~IDataConsumer() = default;
};

// The rows as the transfers view reads them.
class IItemAccessor {
public:
    virtual int GetCount() const = 0;
    virtual TransferItem* GetAt(int index) = 0;
    virtual TransferItem* FindById(uint8_t transferId) = 0;
    virtual int FindIndex(uint8_t transferId) const = 0;
    // Drops a row; a transfer still under way is cancelled first.
    virtual bool Remove(int index) = 0;
    virtual void SortByName() = 0;
    virtual void SortBySize() = 0;
    virtual void SortByTime() = 0;

protected:
    ~IItemAccessor() = default;
};

class CTransferProvider : public IItemAccessor {
public:
    // cancel: asks the engine to cancel a transfer; names: the shown name of a peer.
    CTransferProvider(std::function<void(uint8_t)> cancel, std::function<WString(int32_t, const WString&)> names);

    // Told true when a transfer starts and false when it ends, so the device stays awake meanwhile.
    void SetKeepAwake(std::function<void(bool)> keepAwake) { keepAwake_ = std::move(keepAwake); }
    void AddConsumer(IDataConsumer* consumer);
    void RemoveConsumer(IDataConsumer* consumer);
    // An engine event (GUI thread): the items follow, then every consumer hears of it.
    void Deliver(const FileTransferData& data);
    // Forgets every item (sign-out).
    void Clear();

    int GetCount() const override { return static_cast<int>(items_.size()); }
    TransferItem* GetAt(int index) override;
    TransferItem* FindById(uint8_t transferId) override;
    int FindIndex(uint8_t transferId) const override;
    bool Remove(int index) override;
    void SortByName() override;
    void SortBySize() override;
    void SortByTime() override;

private:
    void Notify(const FileTransferData& data);
    void Release(TransferItem& item);
    std::function<void(uint8_t)> cancel_;
    std::function<WString(int32_t, const WString&)> names_;
    std::function<void(bool)> keepAwake_;
    std::vector<std::unique_ptr<TransferItem>> items_;
    std::vector<IDataConsumer*> consumers_;
    uint64_t nextOrder_ = 0;
};
