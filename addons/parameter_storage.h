#pragma once
// One add-on's store of parameters, kept under process-unique generated names, with the icons
// they point to fetched into the cache before the record they came with is handed on; and the
// resolution of a parameter to what it finally stands for.
#include <cstdint>
#include <memory>
#include <vector>

#include "addon_model/channel_records.h"
#include "addons/downloader.h"
#include "foundation/sync.h"

class CCacheStorage;
class CIdMapper;

// The record kinds a store processes.
enum ParameterRecordKind : uint32_t {
    kRecordNone = 0,
    kRecordAnnouncement = 1,   // MediaChannelDescription
    kRecordData = 2,           // MediaChannelDataInfo
    kRecordMessage = 3,        // MediaChannelMessageInfo
    kRecordClientCommand = 4,  // MediaChannelClientCommandExecution
};

class IParameterStorageCallback {
public:
    // The record is complete and its icons are in the cache, or failed to come: a record is
    // handed on once in either case. path: the local file of the last download, empty when
    // nothing was downloaded or it failed. Called without the store's lock held.
    virtual void OnParametersReady(void* record, uint32_t kind, const WString& path) = 0;

protected:
    virtual ~IParameterStorageCallback() = default;
};

// Finds a parameter of an add-on by the name the server gave it (the manager's lookup).
class IParameterLookup {
public:
    virtual MediaChannelParameter* GetMappedParameter(uint32_t channelId, WStringView name) = 0;

protected:
    virtual ~IParameterLookup() = default;
};

class CParameterStorage : public IFileDownloaderCallback {
public:
    CParameterStorage(uint16_t channelId, CCacheStorage* cache, CMCDownloader* downloader,
                      IParameterStorageCallback* callback, IParameterLookup* lookup);
    ~CParameterStorage() override;
    CParameterStorage(const CParameterStorage&) = delete;
    CParameterStorage& operator=(const CParameterStorage&) = delete;

    void ProcessAnnouncement(MediaChannelDescription& info);
    void ProcessData(MediaChannelDataInfo& data);
    void ProcessMessage(MediaChannelMessageInfo& message);
    void ProcessClientCommand(MediaChannelClientCommandExecution& execution);

    // The stored parameter of that (generated) name, or null. The store keeps it.
    MediaChannelParameter* FindParameter(WStringView name);
    void RemoveParameter(WStringView name);
    // Stores a copy of the parameter under the name rules (a script or an action storing a value).
    void StoreParameter(const MediaChannelParameter& parameter);
    // The stored parameter that the server named so, or null.
    MediaChannelParameter* FindByGivenName(WStringView name);

    void OnDownloadComplete(std::unique_ptr<DownloadRequest> request, bool success) override;

private:
    void AddParameter(MediaChannelParameter*& slot, bool resolveReferences);
    void AddControlParameters(MediaChannelControl* control);
    void AddCommandParameters(MediaChannelCommandList& commands);
    void ApplyNameRule(MediaChannelParameter& parameter);
    void RequestDownload(const WString& address);
    struct Batch {
        void* record = nullptr;
        uint32_t kind = kRecordNone;
        std::vector<std::unique_ptr<DownloadRequest>> requests;
    };
    void Begin(void* record, uint32_t kind);
    Batch EndRecord();
    // Hands the record on, or queues its downloads; called without the store's lock.
    void Finish(Batch batch);

    uint16_t channelId_;
    CIdMapper* mapper_;
    CCacheStorage* cache_;
    CMCDownloader* downloader_;
    IParameterStorageCallback* callback_;
    IParameterLookup* lookup_;
    std::vector<std::unique_ptr<MediaChannelParameter>> parameters_;
    void* record_ = nullptr;
    uint32_t kind_ = kRecordNone;
    std::vector<std::unique_ptr<DownloadRequest>> requests_;  // of the record being processed
    CCriticalSection lock_;
};

// Resolution over the manager's lookup. A chain of references that comes back to a parameter
// already on it, or runs longer than kMaxReferenceChain, resolves to null.
inline constexpr int kMaxReferenceChain = 16;
MediaChannelParameter* ResolveParameter(IParameterLookup* lookup, uint32_t channelId, MediaChannelParameter* parameter);
MediaChannelParameter* FindParameterOfKind(IParameterLookup* lookup, uint32_t channelId, WStringView name,
                                           uint32_t kind);
WString ResolveParameterText(IParameterLookup* lookup, uint32_t channelId, MediaChannelParameter* parameter);
