/*
 * Decides which GUI files a build may enter: enter puts a file on the stack of open files, take
 * adds its size to the build's total, and leave removes the newest entry. The counts and the
 * report-once flags belong to one build and start afresh when enter finds the stack empty. A
 * successful enter therefore needs exactly one leave.
 */
#include "GUIFileGuard.h"

#include <TVK/Log.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

std::string GUIFileGuard::identity(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

bool GUIFileGuard::enter(const std::string& path)
{
    if (m_open.empty()) {
        ++m_builds;
        m_entered = 0;
        m_includesReported = false;
        m_bytes = 0;
        m_bytesReported = false;
    }
    if (m_entered >= kMaxIncludes) {
        if (!m_includesReported)
            logError("GUI files included more than ", kMaxIncludes, " times in one build, not built: ", path);
        m_includesReported = true;
        return false;
    }
    const std::string id = identity(path);
    if (std::find(m_open.begin(), m_open.end(), id) != m_open.end()) {
        logError("GUI file includes itself, not built again: ", path);
        return false;
    }
    if (m_open.size() >= kMaxDepth) {
        logError("GUI files nested deeper than ", kMaxDepth, ", not built: ", path);
        return false;
    }
    m_open.push_back(id);
    ++m_entered;
    return true;
}

bool GUIFileGuard::take(std::size_t bytes, const std::string& path)
{
    // Subtracting from the limit instead of adding to m_bytes cannot wrap around for a huge size.
    // A refused file leaves the total unchanged.
    if (bytes > kMaxBuildBytes - std::min(m_bytes, kMaxBuildBytes)) {
        if (!m_bytesReported)
            logError("GUI files of one build would take more than ", kMaxBuildBytes, " bytes, not built: ", path);
        m_bytesReported = true;
        return false;
    }
    m_bytes += bytes;
    return true;
}

void GUIFileGuard::leave()
{
    if (!m_open.empty())
        m_open.pop_back();
}
