#pragma once
// The device registry: keys under four hives holding typed values, stored in one database per
// device root and shared by every process that uses that root.
//
// Key and value names compare without regard to case; a subkey path is a list of names separated by
// '\' (a leading '\' is accepted). Values keep the order in which they were first written, so an
// enumeration by index is stable. Every write is committed when the call returns, so another
// process sees it at once; FlushKey also makes it durable on storage.
//
// Results are Windows error numbers, because the callers act on them.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/base/types.h"

namespace plat::reg {

struct KeyObject;
using HKEY = KeyObject*;

// The predefined hives. They are never closed.
extern KeyObject classesRootHive;
extern KeyObject currentUserHive;
extern KeyObject localMachineHive;
extern KeyObject usersHive;
inline constexpr HKEY HKEY_CLASSES_ROOT = &classesRootHive;
inline constexpr HKEY HKEY_CURRENT_USER = &currentUserHive;
inline constexpr HKEY HKEY_LOCAL_MACHINE = &localMachineHive;
inline constexpr HKEY HKEY_USERS = &usersHive;

// Value types.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_MULTI_SZ = 7;

// Results.
inline constexpr long ERROR_SUCCESS = 0;
inline constexpr long ERROR_FILE_NOT_FOUND = 2;      // no such key or value
inline constexpr long ERROR_ACCESS_DENIED = 5;       // e.g. deleting a hive
inline constexpr long ERROR_INVALID_HANDLE = 6;      // not an open key
inline constexpr long ERROR_WRITE_PROTECT = 19;      // the database can be read but not written
inline constexpr long ERROR_INVALID_PARAMETER = 87;  // bad arguments, over-long names
inline constexpr long ERROR_DISK_FULL = 112;         // no room left to write the change
inline constexpr long ERROR_BUSY = 170;              // the database stayed locked by another process
inline constexpr long ERROR_MORE_DATA = 234;         // the buffer is too small; the size is reported
inline constexpr long ERROR_NO_MORE_ITEMS = 259;     // enumeration past the last value
inline constexpr long ERROR_BADDB = 1009;            // the database cannot be opened or read
inline constexpr long ERROR_KEY_DELETED = 1018;      // the open key was deleted meanwhile

// Longest key name (one path element) and value name, in UTF-16 units.
inline constexpr size_t kMaxKeyNameChars = 255;
inline constexpr size_t kMaxValueNameChars = 16383;

// Access rights of an opened key. A key opened for reading only refuses every change made through
// its handle (SetValue, DeleteValue, and CreateKey/DeleteKey below it) with ERROR_ACCESS_DENIED.
inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

// Opens parent\subkey. An empty subkey opens parent itself again. *result gets a handle to close.
[[nodiscard]] long OpenKey(HKEY parent, WStringView subkey, HKEY* result, uint32_t access = KEY_ALL_ACCESS);
// Opens parent\subkey, creating every missing key on the way. *created (optional) tells whether
// the last key was new.
[[nodiscard]] long CreateKey(HKEY parent, WStringView subkey, HKEY* result, bool* created = nullptr);
// Closes an opened key. Closing a hive does nothing.
long CloseKey(HKEY key);
// Deletes parent\subkey with all its subkeys and values. A hive cannot be deleted.
[[nodiscard]] long DeleteKey(HKEY parent, WStringView subkey);
// Makes every committed change durable on storage.
long FlushKey(HKEY key);

// Reads a value. type and data are optional. With data, *size is the buffer's size on entry; when
// the value does not fit, the result is ERROR_MORE_DATA and *size the value's size. Without data,
// *size (when given) receives the value's size.
[[nodiscard]] long QueryValue(HKEY key, WStringView name, uint32_t* type, uint8_t* data, uint32_t* size);
// Writes a value, replacing any value of that name (which keeps its place in the enumeration).
[[nodiscard]] long SetValue(HKEY key, WStringView name, uint32_t type, const uint8_t* data, uint32_t size);
[[nodiscard]] long DeleteValue(HKEY key, WStringView name);

// The value at index in the key's enumeration order. *nameChars is the name buffer's size in
// units including room for a terminating zero; on success it is the name's length. data is
// optional; *dataBytes is its size on entry and the value's size on return.
// ERROR_NO_MORE_ITEMS past the last value. ERROR_MORE_DATA when the name or the data does not
// fit: *nameChars and *dataBytes then report the full sizes, the type is set, the name is copied
// when it fits and the data is not copied, so a caller can skip the value or size its buffers.
[[nodiscard]] long EnumValue(HKEY key, uint32_t index, WChar* name, uint32_t* nameChars, uint32_t* type, uint8_t* data,
                             uint32_t* dataBytes);

// The name of the subkey at index, in the order the subkeys were created. ERROR_NO_MORE_ITEMS past
// the last one.
[[nodiscard]] long EnumKey(HKEY key, uint32_t index, WString* name);

// The device root's store as a program finds it at start.
enum class StoreCondition {
    kSound,        // read and written
    kReadOnly,     // read, but nothing can be written (a read-only root or file)
    kUnavailable,  // neither read nor written: every call fails with ERROR_BADDB
};
struct StoreReport {
    StoreCondition condition = StoreCondition::kSound;
    // When a damaged store was moved aside and a fresh one made in its place (by this program or
    // another one using the root) and no program has reported it yet: the old file's name in the
    // device root, where it is kept.
    std::string movedAside;
};
// Opens the device root's store anew and takes the notice of a replaced store, so that the
// replacement is reported once. A store that cannot be opened or read (not a database, damaged,
// a folder in its place) is moved aside under a dated name and a fresh one is made; a link in its
// place is never followed nor moved.
StoreReport OpenStore();

// Runs handler (on the thread that met it) the first time after OpenStore that a call fails
// because the store could not be read or written: ERROR_BADDB, ERROR_WRITE_PROTECT or
// ERROR_DISK_FULL. Missing keys and values and a busy store are no such failure. Null removes it.
void SetStoreFaultHandler(std::function<void(long error)> handler);

// Change notifications. Callbacks run on the registry-notification thread, one at a time, for
// changes made by this process or by another process using the same device root (those are
// seen within a few tens of milliseconds).
using WatchId = uint64_t;

struct ValueChange {
    bool exists = false;  // false when the value (or its key) was deleted
    uint32_t type = REG_NONE;
    std::string data;
    uint32_t dword = 0;  // the first four data bytes, little-endian; 0 when shorter
};

// Watches one value of hive\subkey (the key need not exist yet). The callback gets the new
// state whenever the value appears, disappears, or changes type or data. With a non-zero mask, a
// change of a DWORD value counts only when a bit within the mask changes. Returns 0 when the
// watch cannot be set up (root is not a hive, or the database cannot be opened).
WatchId WatchValue(HKEY root, WStringView subkey, WStringView valueName, uint32_t mask,
                   std::function<void(const ValueChange&)> onChange);
// Watches a key: the callback runs when a value of hive\subkey is written or deleted, or when the
// key itself is created or deleted.
WatchId WatchKey(HKEY root, WStringView subkey, std::function<void()> onChange);
// Ends a watch. When it returns, the watch's callback is not running and will not run again
// (unless it is called from that very callback).
void CloseWatch(WatchId id);

}  // namespace plat::reg
