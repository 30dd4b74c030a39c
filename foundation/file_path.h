#pragma once
// A path split into full path, directory (up to and including the last backslash), file name
// (behind it) and extension (behind the last dot of the name, without the dot).
#include "platform/base/types.h"

class CFilePath {
public:
    // A path enclosed in double quotes (and longer than 2 characters) loses the quotes.
    explicit CFilePath(WStringView path);

    // Replaces the directory and rebuilds the full path as directory, a backslash when the directory
    // does not end with one, and the file name. The directory is kept as given.
    void SetDirectory(WStringView directory);

    WString GetFullPath() const { return fullPath_; }
    const WString& GetDirectory() const { return directory_; }
    const WString& GetFileName() const { return fileName_; }
    const WString& GetExtension() const { return extension_; }

private:
    WString fullPath_;
    WString directory_;
    WString fileName_;
    WString extension_;
};
