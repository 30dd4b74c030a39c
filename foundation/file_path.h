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

    WString GetFullPath() const { return m_fullPath; }
    const WString& GetDirectory() const { return m_directory; }
    const WString& GetFileName() const { return m_fileName; }
    const WString& GetExtension() const { return m_extension; }

private:
    WString m_fullPath;
    WString m_directory;
    WString m_fileName;
    WString m_extension;
};
