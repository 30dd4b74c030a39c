#pragma once
// The text sources of resources/ (string tables, bars, menus, dialogs), built into the program.
#include <cstddef>
#include <string_view>

namespace res {

struct EmbeddedFile {
    const char* name;  // path below resources/, e.g. "strings/00-en.txt"
    const char* data;
    size_t size;
};

extern const EmbeddedFile kEmbeddedFiles[];
extern const size_t kEmbeddedFileCount;

// The file's text, or an empty view when there is no such file.
std::string_view FindEmbeddedFile(std::string_view name);

}  // namespace res
