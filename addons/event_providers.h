#pragma once
// Event providers: file-transfer events (provider 0), chat-tab events (provider 1) and
// screen-change events (provider 2) reach whoever subscribed to them. The file-transfer provider
// also keeps the list of transfers that the transfers view shows. Every call comes on the GUI
// thread; the providers have no lock.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/file_transfer_info.h"
#include "foundation/date_time.h"
#include "platform/base/types.h"

namespace ui {
struct ImageHolder;
}

namespace addons {

inline constexpr uint32_t kProviderFileTransfer = 0;
inline constexpr uint32_t kProviderChat = 1;
inline constexpr uint32_t kProviderScreenChange = 2;

// Records: made on the stack by their source and lent for the duration of the call.
struct BaseProviderData {
    explicit BaseProviderData(uint32_t id) : providerId(id) {}
    virtual ~BaseProviderData() = default;
    uint32_t providerId;
};

struct BaseChatProviderData : BaseProviderData {
    enum Kind : uint32_t { kOpened = 0, kOccupied = 1, kClosed = 2 };
    BaseChatProviderData(uint32_t n, const WString& t, uint32_t k)
        : BaseProviderData(kProviderChat), number(n), text(t), kind(k) {}
    uint32_t number;  // the chat's service kind
    WString text;     // the chat's contact
    uint32_t kind;
};
struct ChatProviderDataOpen : BaseChatProviderData {
    ChatProviderDataOpen(uint32_t n, const WString& t) : BaseChatProviderData(n, t, kOpened) {}
};
struct ChatProviderDataClose : BaseChatProviderData {
    ChatProviderDataClose(uint32_t n, const WString& t) : BaseChatProviderData(n, t, kClosed) {}
};
struct ChatProviderDataOccupiedPercents : BaseChatProviderData {
    ChatProviderDataOccupiedPercents(uint32_t n, const WString& t, uint8_t p)
        : BaseChatProviderData(n, t, kOccupied), percent(p) {}
    uint8_t percent;  // the history's fill level; may exceed 100
};

struct ScreenChangeProviderData : BaseProviderData {
    ScreenChangeProviderData() : BaseProviderData(kProviderScreenChange) {}
};

struct BaseFileTransferData : BaseProviderData {
    enum Kind : uint32_t { kNewTransfer = 0, kProgress = 1, kStatus = 2, kError = 3 };
    BaseFileTransferData(uint32_t k, uint8_t id, uint32_t v)
        : BaseProviderData(kProviderFileTransfer), kind(k), transferId(id), value(v) {}
    uint32_t kind;
    uint32_t transferId;  // one byte
    uint32_t value;
};
struct FileTransferDataNewTransfer : BaseFileTransferData {
    explicit FileTransferDataNewTransfer(const FileTransferInfo& i)
        : BaseFileTransferData(kNewTransfer, i.transferId, 0), info(&i) {}
    const FileTransferInfo* info;  // lent
};
struct FileTransferDataProgress : BaseFileTransferData {
    FileTransferDataProgress(uint8_t id, uint8_t percent) : BaseFileTransferData(kProgress, id, percent) {}
};
struct FileTransferDataStatus : BaseFileTransferData {
    enum Status : uint32_t { kPaused = 0, kResumed = 1, kCompleted = 2 };
    FileTransferDataStatus(uint8_t id, uint32_t status) : BaseFileTransferData(kStatus, id, status) {}
};
struct FileTransferDataError : BaseFileTransferData {
    // 0 (or 2) cancelled here or by the peer, 1 failed, 3 or 4 dropped.
    FileTransferDataError(uint8_t id, uint32_t reason) : BaseFileTransferData(kError, id, reason) {}
};

// A consumer of records. Its filter: 0 takes every record; otherwise only the file-transfer
// records of the transfer with that id.
class IDataConsumer {
public:
    explicit IDataConsumer(uint32_t filter = 0) : filter_(filter) {}
    virtual void OnData(const BaseProviderData& record) = 0;
    uint32_t Filter() const { return filter_; }

protected:
    virtual ~IDataConsumer() = default;
    uint32_t filter_;
};

class IChatEventSubscriber {
public:
    virtual ~IChatEventSubscriber() = default;
    virtual void OnChatOpened(uint32_t serviceKind, const WString& contact) = 0;
    virtual void OnChatOccupied(uint32_t serviceKind, const WString& contact, uint8_t percent) = 0;
    virtual void OnChatClosed(uint32_t serviceKind, const WString& contact) = 0;
};

class IScreenChangeEventSubscriber {
public:
    virtual ~IScreenChangeEventSubscriber() = default;
    virtual void OnScreenChanged() = 0;
};

// One file transfer in the provider's list.
struct TransferItem {
    enum State : uint32_t { kPaused = 0, kInProgress = 1, kDone = 2, kCancelled = 3, kFailed = 4 };
    TransferItem() = default;
    ~TransferItem();
    TransferItem(const TransferItem&) = delete;
    TransferItem& operator=(const TransferItem&) = delete;

    WString fileName;
    WString filePath;
    uint32_t size = 0;
    uint32_t serviceKind = 0;
    WString peerId;
    uint8_t transferId = 0;
    uint32_t direction = 0;  // 0 received, 1 sent
    WString peerName;
    CDateTime time;
    ui::ImageHolder* thumbnail = nullptr;  // owned, with its bitmap; null when not an image
    ui::ImageHolder* icon = nullptr;       // the skin's, not owned
    uint32_t state = kInProgress;
    uint32_t percent = 0;
    WString text;             // the transfers view keeps its status text here
    uint64_t order = 0;       // when it was listed: a reused transfer id means the newest item
    bool keepsAwake = false;  // holds the device awake until the transfer ends
};

class IItemAccessor {
public:
    virtual TransferItem* GetAt(size_t index) = 0;
    virtual TransferItem* FindById(uint8_t transferId) = 0;
    virtual bool FindIndex(uint8_t transferId, size_t& index) = 0;
    virtual size_t GetCount() = 0;
    virtual size_t GetActiveCount() = 0;
    virtual void Remove(size_t index) = 0;
    virtual void SortByName() = 0;
    virtual void SortBySize() = 0;
    virtual void SortByTime() = 0;

protected:
    virtual ~IItemAccessor() = default;
};

// What the file-transfer provider needs from the program around it (the module implements it).
class ITransferEnvironment {
public:
    // The name shown for the peer of (service kind, peer id); false when there is none, and the
    // peer id stands for it.
    virtual bool FindPeerName(uint32_t serviceKind, const WString& peerId, WString& name) = 0;
    // A thumbnail decoded from the image file at the transfer thumbnail size; null on failure.
    virtual ui::ImageHolder* LoadThumbnail(const WString& path) = 0;
    // The list icon of a sent (direction 1) or received transfer.
    virtual ui::ImageHolder* TransferIcon(uint32_t direction) = 0;
    // The power manager's transfer count: raised once per listed transfer, lowered once when it
    // ends (never below 0).
    virtual void RaiseTransferCount() = 0;
    virtual void LowerTransferCount() = 0;
    // The chat with that buddy, when it has a view, shows the transfer.
    virtual void ShowTransferInChat(uint32_t serviceKind, const WString& peerId, uint8_t transferId) = 0;
    virtual void CancelFileTransfer(uint8_t transferId) = 0;

protected:
    virtual ~ITransferEnvironment() = default;
};

class CBaseProvider {
public:
    explicit CBaseProvider(uint32_t id) : id_(id) {}
    virtual ~CBaseProvider() = default;
    CBaseProvider(const CBaseProvider&) = delete;
    CBaseProvider& operator=(const CBaseProvider&) = delete;

    uint32_t Id() const { return id_; }
    // Adds the consumer unless it is already there.
    void AddConsumer(IDataConsumer* consumer);
    void RemoveConsumer(IDataConsumer* consumer);
    virtual void Notify(const BaseProviderData& record, uint32_t extra);
    [[nodiscard]] virtual bool Accept(const BaseProviderData& record, uint32_t extra);

protected:
    // Hands the record to the consumers in list order; `filtered`: only those whose filter is 0 or id.
    void Deliver(const BaseProviderData& record, bool filtered, uint32_t id);

    uint32_t id_;
    std::vector<IDataConsumer*> consumers_;  // not owned
};

class CMCChatProvider : public CBaseProvider, public IChatEventSubscriber {
public:
    CMCChatProvider() : CBaseProvider(kProviderChat) {}
    void OnChatOpened(uint32_t serviceKind, const WString& contact) override;
    void OnChatOccupied(uint32_t serviceKind, const WString& contact, uint8_t percent) override;
    void OnChatClosed(uint32_t serviceKind, const WString& contact) override;
};

class CMCScreenChangeProvider : public CBaseProvider, public IScreenChangeEventSubscriber {
public:
    CMCScreenChangeProvider() : CBaseProvider(kProviderScreenChange) {}
    void OnScreenChanged() override;
};

class CMCFileTransferProvider : public CBaseProvider, public IItemAccessor {
public:
    CMCFileTransferProvider() : CBaseProvider(kProviderFileTransfer) {}
    ~CMCFileTransferProvider() override;

    void SetEnvironment(ITransferEnvironment* environment) { environment_ = environment; }

    // Records reach only the consumers whose filter is 0 or the record's transfer id.
    void Notify(const BaseProviderData& record, uint32_t extra) override;
    // Applies the record to the list; false keeps it from the consumers.
    [[nodiscard]] bool Accept(const BaseProviderData& record, uint32_t extra) override;

    bool OnProgress(uint8_t transferId, uint8_t percent);
    bool OnNewTransfer(const FileTransferInfo& info);
    bool OnCompleted(uint8_t transferId);
    bool OnStopped(uint8_t transferId, uint32_t reason);

    TransferItem* GetAt(size_t index) override;
    TransferItem* FindById(uint8_t transferId) override;
    bool FindIndex(uint8_t transferId, size_t& index) override;
    size_t GetCount() override { return items_.size(); }
    size_t GetActiveCount() override;
    void Remove(size_t index) override;
    void SortByName() override;
    void SortBySize() override;
    void SortByTime() override;
    // Forgets every transfer (the user signed out).
    void Clear();

    // Whether the path names an image by its extension.
    static bool IsImagePath(const WString& path);

private:
    // An ended transfer stops holding the device awake, once.
    void Release(TransferItem& item);

    ITransferEnvironment* environment_ = nullptr;
    std::vector<std::unique_ptr<TransferItem>> items_;  // newest insertion first
    uint64_t nextOrder_ = 0;
};

// The three providers, made once by the module and kept to the end of the process.
class CProviderRegistry {
public:
    CProviderRegistry();
    CProviderRegistry(const CProviderRegistry&) = delete;
    CProviderRegistry& operator=(const CProviderRegistry&) = delete;

    // True and the consumer added when a provider with that id exists.
    [[nodiscard]] bool Subscribe(IDataConsumer* consumer, uint32_t providerId);
    CBaseProvider* GetProvider(uint32_t providerId);

    CMCFileTransferProvider* FileTransfers() { return &fileTransfers_; }
    IChatEventSubscriber* ChatEvents() { return &chat_; }
    IScreenChangeEventSubscriber* ScreenEvents() { return &screen_; }

private:
    CMCFileTransferProvider fileTransfers_;
    CMCChatProvider chat_;
    CMCScreenChangeProvider screen_;
    std::vector<CBaseProvider*> providers_;
};

}  // namespace addons
