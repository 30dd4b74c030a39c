/*
 * Keeps the recorded lines behind one mutex, so that callbacks on one thread can add while a test
 * on another reads.
 */
#include "engine/tests/recording_callback.h"

#include "platform/text/utf.h"

namespace engine_test {

std::string Narrow(const WString& text) { return plat::Utf16ToUtf8(text); }

std::vector<std::string> RecordingCallback::Calls() {
    std::lock_guard<std::mutex> lock(lock_);
    // Returns a copy, which later calls do not change.
    return calls_;
}

void RecordingCallback::Clear() {
    std::lock_guard<std::mutex> lock(lock_);
    calls_.clear();
}

size_t RecordingCallback::Count() {
    std::lock_guard<std::mutex> lock(lock_);
    return calls_.size();
}

void RecordingCallback::Add(std::string call) {
    std::lock_guard<std::mutex> lock(lock_);
    calls_.push_back(std::move(call));
}

}  // namespace engine_test
