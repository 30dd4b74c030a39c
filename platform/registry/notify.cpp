// Change notifications: one thread compares every watched key or value with what it last saw
// whenever this process commits a change, and when another process has written the store's files
// (a file watch wakes it; SQLite's data_version tells whether a commit came). Where the system
// gives no file watch, it looks every few milliseconds instead.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fs/file_watch.h"
#include "platform/registry/names.h"
#include "platform/registry/registry.h"
#include "platform/registry/store.h"

namespace plat::reg {
namespace {

using detail::ChangeMark;
using detail::KeyState;
using detail::Store;
using detail::StoredValue;

// How often the thread looks for changes made by other processes while watches exist, when a
// store's files cannot be watched.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

struct Watch {
    WatchId id = 0;
    std::shared_ptr<Store> store;
    int64_t hive = 0;
    std::vector<WString> names;
    bool onValue = false;
    WString valueName;
    uint32_t mask = 0;
    std::function<void(const ValueChange&)> valueCallback;
    std::function<void()> keyCallback;
    // What the thread saw last.
    KeyState key;
    bool exists = false;
    StoredValue value;
};

uint32_t Dword(const std::string& data) {
    if (data.size() < 4) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(data.data());
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Reads the watch's current state; true when it differs from the last one in a way that counts.
bool Refresh(Watch& w) {
    KeyState key;
    bool exists = false;
    StoredValue value;
    if (w.store->ReadState(w.hive, w.names, &key, w.onValue ? &w.valueName : nullptr, &exists, &value) !=
        ERROR_SUCCESS) {
        return false;
    }
    bool changed;
    if (!w.onValue) {
        changed = key.id != w.key.id || key.stamp != w.key.stamp;
    } else if (exists != w.exists) {
        changed = true;
    } else if (!exists) {
        changed = false;
    } else if (value.type != w.value.type) {
        changed = true;
    } else if (w.mask && value.type == REG_DWORD) {
        changed = ((Dword(value.data) ^ Dword(w.value.data)) & w.mask) != 0;
    } else {
        changed = value.data != w.value.data;
    }
    w.key = key;
    w.exists = exists;
    w.value = std::move(value);
    return changed;
}

class Notifier {
public:
    static Notifier& Instance() {
        // Never destroyed: the thread may still be running while the process exits.
        static Notifier* instance = new Notifier;
        return *instance;
    }

    WatchId Add(std::shared_ptr<Watch> w) {
        Refresh(*w);                                    // the starting state; only later changes are reported
        const std::string file = w->store->FilePath();  // before the lock: a store's writer pokes under its own
        std::lock_guard<std::mutex> hold(lock_);
        w->id = nextId_++;
        watches_[w->id] = w;
        if (!fileWatches_.count(w->store)) {
            fileWatches_[w->store] = std::make_unique<fs::FileWatch>(file, [this] { Poke(); });
        }
        // Look at every store again: a change may have slipped in since the starting state was read.
        rescan_ = poked_ = true;
        if (!thread_.joinable()) {
            auto stop = std::make_shared<bool>(false);  // read and written under lock_
            stop_ = stop;
            thread_ = std::thread([this, stop] { Run(*stop); });
        }
        wake_.notify_all();
        return w->id;
    }

    void Close(WatchId id) {
        std::unique_lock<std::mutex> hold(lock_);
        watches_.erase(id);
        if (std::this_thread::get_id() == thread_.get_id()) return;
        idle_.wait(hold, [&] { return running_ != id; });
        // The last watch is gone: the thread ends with it, so no thread outlives what it watched.
        if (!watches_.empty() || !thread_.joinable()) return;
        std::thread ending = std::move(thread_);
        auto fileWatches = std::move(fileWatches_);
        fileWatches_.clear();
        *stop_ = true;
        wake_.notify_all();
        hold.unlock();
        ending.join();
        fileWatches.clear();  // joins their threads, which may be waiting for the lock to poke
    }

    void Poke() {
        std::lock_guard<std::mutex> hold(lock_);
        poked_ = true;
        wake_.notify_all();
    }

private:
    bool AllFilesWatched() const {
        for (const auto& [store, watch] : fileWatches_) {
            if (!watch->Active()) return false;
        }
        return true;
    }

    void Run(const bool& stop) {
        std::map<std::shared_ptr<Store>, ChangeMark> marks;
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            if (watches_.empty()) {
                marks.clear();
                wake_.wait(hold, [&] { return !watches_.empty() || stop; });
            } else if (AllFilesWatched()) {
                wake_.wait(hold, [&] { return poked_ || stop; });
            } else {
                wake_.wait_for(hold, kPollInterval, [&] { return poked_ || stop; });
            }
            if (stop) return;
            poked_ = false;
            if (rescan_) marks.clear();
            rescan_ = false;
            std::vector<std::shared_ptr<Watch>> watches;
            for (auto& [id, w] : watches_) watches.push_back(w);
            hold.unlock();

            // Which stores changed since the last look.
            std::map<std::shared_ptr<Store>, ChangeMark> next;
            std::map<Store*, bool> changed;
            for (auto& w : watches) {
                if (changed.count(w->store.get())) continue;
                ChangeMark mark = marks.count(w->store) ? marks[w->store] : ChangeMark{};
                changed[w->store.get()] = w->store->ChangedSince(mark);
                next[w->store] = mark;
            }
            marks.swap(next);

            std::vector<std::shared_ptr<Watch>> fired;
            for (auto& w : watches) {
                if (changed[w->store.get()] && Refresh(*w)) fired.push_back(w);
            }
            for (auto& w : fired) {
                hold.lock();
                bool open = watches_.count(w->id) != 0;
                if (open) running_ = w->id;
                hold.unlock();
                if (!open) continue;
                if (w->onValue) {
                    ValueChange change{w->exists, w->exists ? w->value.type : REG_NONE,
                                       w->exists ? w->value.data : std::string(), Dword(w->value.data)};
                    if (!w->exists) change.dword = 0;
                    w->valueCallback(change);
                } else {
                    w->keyCallback();
                }
                hold.lock();
                running_ = 0;
                idle_.notify_all();
                hold.unlock();
            }
            hold.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::map<WatchId, std::shared_ptr<Watch>> watches_;
    WatchId nextId_ = 1;
    WatchId running_ = 0;
    bool poked_ = false;
    bool rescan_ = false;
    std::thread thread_;
    std::shared_ptr<bool> stop_;                                                    // the running thread's end request
    std::map<std::shared_ptr<Store>, std::unique_ptr<fs::FileWatch>> fileWatches_;  // one per store watched
};

std::shared_ptr<Watch> NewWatch(HKEY root, WStringView subkey) {
    int64_t hive = detail::HiveId(root);
    if (!hive) return nullptr;
    std::shared_ptr<Store> store = Store::Current();
    if (!store) return nullptr;
    auto w = std::make_shared<Watch>();
    w->store = store;
    w->hive = hive;
    w->names = detail::SplitPath(subkey);
    return w;
}

}  // namespace

namespace detail {
void WakeWatchers() { Notifier::Instance().Poke(); }
}  // namespace detail

WatchId WatchValue(HKEY root, WStringView subkey, WStringView valueName, uint32_t mask,
                   std::function<void(const ValueChange&)> onChange) {
    std::shared_ptr<Watch> w = NewWatch(root, subkey);
    if (!w || !onChange) return 0;
    w->onValue = true;
    w->valueName = WString(valueName);
    w->mask = mask;
    w->valueCallback = std::move(onChange);
    return Notifier::Instance().Add(std::move(w));
}

WatchId WatchKey(HKEY root, WStringView subkey, std::function<void()> onChange) {
    std::shared_ptr<Watch> w = NewWatch(root, subkey);
    if (!w || !onChange) return 0;
    w->keyCallback = std::move(onChange);
    return Notifier::Instance().Add(std::move(w));
}

void CloseWatch(WatchId id) {
    if (id) Notifier::Instance().Close(id);
}

}  // namespace plat::reg
