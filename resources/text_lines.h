#pragma once
// Line splitting shared by the resource text parsers: skips blank lines and "#" comments.
#include <string_view>

namespace res {

template <typename Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
    int lineNo = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == text.npos ? std::string_view() : text.substr(end + 1);
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        fn(lineNo, line);
    }
}

}  // namespace res
