#pragma once
// Single-instance probes shared by the processes of one device root.
//
// NamedMutex stands in for the system's named mutex: it exists while any process holds a handle to
// it, and creating it tells whether it existed already. A program holds it for its lifetime; others
// create it and close it at once to learn whether that program runs. The holder's handle goes away
// with its process, so a crashed program no longer counts as running.
//
// WindowBeacon stands in for a top-level window of a class that other processes can find and bring
// to the front: FindProgramWindow answers whether a beacon of that class is up, and
// BringProgramWindowForward asks its owner to come to the front.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/base/types.h"

namespace plat::shell {

inline constexpr uint32_t kErrorAccessDenied = 5;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorAlreadyExists = 183;

class NamedMutex {
public:
    // Opens or creates the mutex. *lastError is 0 when it is new, kErrorAlreadyExists when another
    // handle held it already. Null on failure: kErrorInvalidHandle for an empty or over-long name,
    // kErrorAccessDenied when the lock file cannot be opened.
    static std::unique_ptr<NamedMutex> Create(WStringView name, uint32_t* lastError);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

private:
    explicit NamedMutex(int fd) : fd_(fd) {}
    int fd_;
};

class WindowBeacon {
public:
    // Makes the class findable until the beacon is destroyed. onActivate runs on the beacon's own
    // thread for every request to come forward. Start it only while holding the program's
    // NamedMutex: a beacon replaces any earlier one of the class. Null when it cannot listen.
    static std::unique_ptr<WindowBeacon> Start(WStringView className, std::function<void()> onActivate);
    ~WindowBeacon();
    WindowBeacon(const WindowBeacon&) = delete;
    WindowBeacon& operator=(const WindowBeacon&) = delete;

private:
    struct State;
    explicit WindowBeacon(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Whether a beacon of the class is up (a window of that class exists).
[[nodiscard]] bool FindProgramWindow(WStringView className);
// Asks the beacon's owner to come to the front; true when the request was delivered.
bool BringProgramWindowForward(WStringView className);

}  // namespace plat::shell
