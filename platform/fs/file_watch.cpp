/*
 * Watches a folder through inotify on a thread of its own and runs the callback on that thread.
 * The constructor sets up both descriptors before starting Run, which sleeps until either file
 * events or the stop signal arrive.
 */
#include "platform/fs/file_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace plat::fs {

FileWatch::FileWatch(const std::string& path, std::function<void()> onChange) : onChange_(std::move(onChange)) {
    const size_t slash = path.rfind('/');
    // "/x.db" gives the folder "/", and a bare "x.db" gives ".".
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    prefix_ = slash == std::string::npos ? path : path.substr(slash + 1);
    inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    stop_ = eventfd(0, EFD_CLOEXEC);
    // On a failure no thread starts, which is what Active reports; the destructor still closes
    // whatever was opened.
    if (inotify_ < 0 || stop_ < 0 || prefix_.empty() ||
        inotify_add_watch(inotify_, folder.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO) < 0) {
        return;
    }
    thread_ = std::thread([this] { Run(); });
}

FileWatch::~FileWatch() {
    if (thread_.joinable()) {
        // The eventfd wakes the poll. The descriptors are closed only after the join, since the
        // thread uses them until then.
        const uint64_t one = 1;
        (void)!::write(stop_, &one, sizeof one);
        thread_.join();
    }
    if (inotify_ >= 0) ::close(inotify_);
    if (stop_ >= 0) ::close(stop_);
}

void FileWatch::Run() {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;  // interrupted
        if (fds[1].revents) return;
        bool ours = false;
        // Reads until the non-blocking descriptor is empty, so a burst of events leads to one
        // callback.
        for (;;) {
            const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && std::strncmp(event->name, prefix_.c_str(), prefix_.size()) == 0) ours = true;
                // Events vary in length: `len` counts the name bytes that follow the fixed part.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        if (ours) onChange_();
    }
}

}  // namespace plat::fs
