#pragma once
// Wakes a callback whenever a process writes, creates or renames into place a file of one folder
// whose name starts with a given text (inotify). The databases under the device root are shared
// with other processes; this is how a watcher learns of their commits without polling.
#include <functional>
#include <string>
#include <thread>

namespace plat::fs {

class FileWatch {
public:
    // Watches the files beside `path` whose names begin with its own name ("x.db", "x.db-wal").
    FileWatch(const std::string& path, std::function<void()> onChange);
    // Stops and joins the thread; the callback is not running after this.
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // False when the system gave no watch: the owner must look for changes itself.
    bool Active() const { return thread_.joinable(); }

private:
    void Run();

    std::string prefix_;
    std::function<void()> onChange_;
    int inotify_ = -1;
    int stop_ = -1;  // an eventfd that ends the thread
    std::thread thread_;
};

}  // namespace plat::fs
