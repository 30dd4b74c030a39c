/*
 * Keeps messages in memory per device root and calls the registered listeners for each new one.
 * Sends and deliveries meet in AddMessage, which stores the message and notes the listeners under
 * g_lock, then calls them with the lock released, so a listener may read the store or end its own
 * connection. SmsUnadvise uses the same lock and the condition variable to wait until no other
 * thread is still in the listener's call.
 */
#include "platform/device/sms.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <algorithm>

#include "platform/device/profile.h"
#include "platform/fs/device_path.h"

namespace plat::device {

namespace {

struct Listener {
    std::function<void(uint32_t)> onCreated;
    std::vector<std::thread::id> inside;  // threads in a call right now
    // Atomic because AddMessage reads it without g_lock.
    std::atomic<bool> ended{false};
};

struct Store {
    std::vector<SmsMessage> messages;
    uint32_t lastId = 0;
    bool sendFails = false;
};

std::mutex g_lock;
std::condition_variable g_idle;
std::map<std::string, Store> g_stores;  // by device root
// Not split by device root: a message in any root's store reaches all of these listeners.
std::map<uint32_t, std::shared_ptr<Listener>> g_listeners;
uint32_t g_lastConnection = 0;

Store& CurrentStore() { return g_stores[fs::DeviceRoot()]; }

uint32_t AddMessage(WStringView address, WStringView text, bool fromMe) {
    std::vector<std::shared_ptr<Listener>> listeners;
    uint32_t id = 0;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        Store& store = CurrentStore();
        id = ++store.lastId;
        store.messages.push_back({id, WString(address), WString(text), fromMe});
        for (auto& [connection, listener] : g_listeners) {
            // Entered under the same lock that takes the list of listeners: SmsUnadvise either
            // removes the listener before it is listed here, or finds this thread in it and waits.
            listener->inside.push_back(std::this_thread::get_id());
            listeners.push_back(listener);
        }
    }
    for (auto& listener : listeners) {
        if (!listener->ended.load()) listener->onCreated(id);
        std::lock_guard<std::mutex> guard(g_lock);
        auto& inside = listener->inside;
        // Removes one entry only: a listener that sends a message from its call puts the same
        // thread in twice, and the outer call still has to count.
        inside.erase(std::find(inside.begin(), inside.end(), std::this_thread::get_id()));
        g_idle.notify_all();
    }
    return id;
}

}  // namespace

bool SmsServiceAvailable() {
    const auto value = GetProfileValue(kSmsServiceKey);
    return !value || *value != "0";
}

uint32_t SmsAdvise(std::function<void(uint32_t)> onCreated) {
    // An empty function is refused here, since calling one would throw later in AddMessage.
    if (!SmsServiceAvailable() || !onCreated) return 0;
    std::lock_guard<std::mutex> guard(g_lock);
    auto listener = std::make_shared<Listener>();
    listener->onCreated = std::move(onCreated);
    // Counts up before use, so the first connection is 1 and 0 stays free to mean failure.
    g_listeners[++g_lastConnection] = listener;
    return g_lastConnection;
}

void SmsUnadvise(uint32_t connection) {
    std::unique_lock<std::mutex> guard(g_lock);
    auto it = g_listeners.find(connection);
    if (it == g_listeners.end()) return;
    // Own reference: the wait below still reads the listener after it has left the map.
    std::shared_ptr<Listener> listener = it->second;
    listener->ended = true;
    g_listeners.erase(it);
    // A listener may end itself from inside its own call; only other threads' calls are awaited.
    const auto self = std::this_thread::get_id();
    g_idle.wait(guard, [&] {
        return std::all_of(listener->inside.begin(), listener->inside.end(),
                           [&](std::thread::id id) { return id == self; });
    });
}

size_t SmsInboxCount() {
    std::lock_guard<std::mutex> guard(g_lock);
    size_t count = 0;
    for (const auto& message : CurrentStore().messages) count += message.fromMe ? 0 : 1;
    return count;
}

bool SmsReadInbox(size_t index, SmsMessage& message) {
    if (!SmsServiceAvailable()) return false;
    std::lock_guard<std::mutex> guard(g_lock);
    for (const auto& stored : CurrentStore().messages) {
        if (stored.fromMe) continue;
        // Counts down over received messages only: with received, sent, received stored, index 1
        // gives the third message.
        if (index-- == 0) {
            message = stored;
            return true;
        }
    }
    return false;
}

bool SmsReadMessage(uint32_t id, SmsMessage& message) {
    if (!SmsServiceAvailable()) return false;
    std::lock_guard<std::mutex> guard(g_lock);
    for (const auto& stored : CurrentStore().messages) {
        if (stored.id == id) {
            message = stored;
            return true;
        }
    }
    return false;
}

bool SmsSend(WStringView number, WStringView text) {
    if (!SmsServiceAvailable() || number.empty()) return false;
    {
        // The lock ends with this block because AddMessage takes g_lock itself and std::mutex is
        // not recursive.
        std::lock_guard<std::mutex> guard(g_lock);
        if (CurrentStore().sendFails) return false;
    }
    AddMessage(number, text, true);
    return true;
}

uint32_t SmsDeliver(WStringView sender, WStringView text) { return AddMessage(sender, text, false); }

std::vector<SmsMessage> SmsSentMessages() {
    std::lock_guard<std::mutex> guard(g_lock);
    std::vector<SmsMessage> sent;
    for (const auto& message : CurrentStore().messages) {
        if (message.fromMe) sent.push_back(message);
    }
    return sent;
}

void SmsSetSendFails(bool fails) {
    std::lock_guard<std::mutex> guard(g_lock);
    CurrentStore().sendFails = fails;
}

}  // namespace plat::device
