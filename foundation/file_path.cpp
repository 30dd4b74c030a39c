#include "foundation/file_path.h"

CFilePath::CFilePath(WStringView path) : m_fullPath(path) {
    if (m_fullPath.size() > 2 && m_fullPath.front() == u'"' && m_fullPath.back() == u'"') {
        m_fullPath = m_fullPath.substr(1, m_fullPath.size() - 2);
    }
    const size_t slash = m_fullPath.rfind(u'\\');
    if (slash == WString::npos) {
        m_fileName = m_fullPath;
    } else {
        m_directory = m_fullPath.substr(0, slash + 1);
        m_fileName = m_fullPath.substr(slash + 1);
    }
    const size_t dot = m_fileName.rfind(u'.');
    if (dot != WString::npos) m_extension = m_fileName.substr(dot + 1);
}

void CFilePath::SetDirectory(WStringView directory) {
    m_directory = directory;
    m_fullPath = m_directory;
    if (m_fullPath.empty() || m_fullPath.back() != u'\\') m_fullPath += u'\\';
    m_fullPath += m_fileName;
}
