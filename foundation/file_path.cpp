/*
 * Splits a device path into directory, name and extension by text search alone, without asking the
 * file system, and rejoins the parts when the directory is replaced.
 */
#include "foundation/file_path.h"

CFilePath::CFilePath(WStringView path) : fullPath_(path) {
    if (fullPath_.size() > 2 && fullPath_.front() == u'"' && fullPath_.back() == u'"') {
        fullPath_ = fullPath_.substr(1, fullPath_.size() - 2);
    }
    const size_t slash = fullPath_.rfind(u'\\');
    if (slash == WString::npos) {
        fileName_ = fullPath_;
    } else {
        directory_ = fullPath_.substr(0, slash + 1);
        fileName_ = fullPath_.substr(slash + 1);
    }
    // Only the name is searched, so a dot in a folder does not count: `\a.b\c` has no extension.
    const size_t dot = fileName_.rfind(u'.');
    if (dot != WString::npos) extension_ = fileName_.substr(dot + 1);
}

void CFilePath::SetDirectory(WStringView directory) {
    directory_ = directory;
    fullPath_ = directory_;
    if (fullPath_.empty() || fullPath_.back() != u'\\') fullPath_ += u'\\';
    fullPath_ += fileName_;
}
