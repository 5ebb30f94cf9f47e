// The GUI files whose views are being built right now. A GUI file that includes
// itself, directly or through other files, would recurse until the stack runs out:
// every builder that builds another file's views enters it here first. One build
// (from the first file entered to its leaving) also enters at most kMaxIncludes
// files in all: a file that includes the same small file thousands of times would
// hold the editor's thread for minutes.
#pragma once

#include <TVK/Log.h>

#include <cstddef>
#include <string>
#include <vector>

class GUIFileGuard {
public:
    static constexpr std::size_t kMaxDepth = 16;
    // The shipped product enters a dozen files per build. Each entered file costs
    // its parse and build and whatever its properties start.
    static constexpr std::size_t kMaxIncludes = 32;
    // The text of all files one build reads. A label lays its text out at about 100
    // bytes a byte, so a build of many files each near the editor's file bound would
    // cost gigabytes; the shipped product reads some 100 kB per build.
    static constexpr std::size_t kMaxBuildBytes = 3u << 19;

    // True when the file may be built now (the caller then owes a leave); false, with
    // one "E:" line naming the file, when it is already being built or kMaxDepth
    // files are; false, with one "E:" line per build, once kMaxIncludes were entered.
    bool enter(const std::string& path);
    void leave();
    // Counts the `bytes` of the file at `path` into the build; false, with one "E:"
    // line per build, once the build's files would take more than kMaxBuildBytes.
    bool take(std::size_t bytes, const std::string& path);
    std::size_t depth() const { return m_open.size(); }
    // Counts the builds begun: an enter with no file open begins one.
    std::size_t builds() const { return m_builds; }

    // Enters on construction and leaves on destruction when it entered. The lines
    // written meanwhile on this thread, the refusal too, count as the lines of one
    // document, the outermost file's: included files count into the file that
    // includes them.
    class Scope {
    public:
        Scope(GUIFileGuard& guard, const std::string& path)
            : m_lines("editor description " + path), m_guard(guard), m_entered(guard.enter(path))
        {
        }
        ~Scope()
        {
            if (m_entered)
                m_guard.leave();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        bool entered() const { return m_entered; }

    private:
        // Before the entry, so its refusal line is counted; gone after the leave.
        DocumentLines m_lines;
        GUIFileGuard& m_guard;
        bool m_entered;
    };

private:
    // One name per file however it was written: the resolved path when it exists.
    static std::string identity(const std::string& path);
    std::vector<std::string> m_open;
    std::size_t m_entered = 0;
    std::size_t m_builds = 0;
    bool m_includesReported = false;
    std::size_t m_bytes = 0;
    bool m_bytesReported = false;
};
