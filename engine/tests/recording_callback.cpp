#include "engine/tests/recording_callback.h"

#include "platform/text/utf.h"

namespace engine_test {

std::string Narrow(const WString& text) { return plat::Utf16ToUtf8(text); }

std::vector<std::string> RecordingCallback::Calls() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
}

void RecordingCallback::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.clear();
}

size_t RecordingCallback::Count() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls.size();
}

void RecordingCallback::Add(std::string call) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back(std::move(call));
}

}  // namespace engine_test
