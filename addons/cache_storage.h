#pragma once
// The add-on cache: a folder of downloaded files under the install folder, emptied at every start
// and removed at the end of the run. A file's name is derived from its channel id and a checksum of
// its name, so no name from the server ever reaches the file system.
#include <cstdint>
#include <memory>

#include "platform/base/types.h"

class CCacheStorage {
public:
    // installFolder: the device path of the install folder, ending in a backslash or not. The cache
    // is only made (and wiped) under an absolute install folder that exists; otherwise the cache is
    // unusable: every path is empty and every read fails.
    explicit CCacheStorage(WStringView installFolder);
    virtual ~CCacheStorage();
    CCacheStorage(const CCacheStorage&) = delete;
    CCacheStorage& operator=(const CCacheStorage&) = delete;

    WString GetFolder() const { return folder_; }
    WString GetTempFolder() const { return tempFolder_; }
    bool IsUsable() const { return !folder_.empty(); }

    static WString GetFileName(uint32_t channelId, WStringView name);
    // Empty when the cache is unusable.
    WString GetFilePath(uint32_t channelId, WStringView name) const;
    // The whole cached file; null when it cannot be read.
    std::unique_ptr<uint8_t[]> ReadFile(uint32_t& size, uint32_t channelId, WStringView name) const;
    [[nodiscard]] bool DeleteFile(uint32_t channelId, WStringView name) const;

private:
    WString folder_;      // ends in a backslash
    WString tempFolder_;  // ends in a backslash
};
