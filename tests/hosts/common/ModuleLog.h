// A host module opens its log file once per process, possibly in an earlier
// test's home; tests read it through the descriptor the module holds.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tessiv::test {

// The text of the open file whose path ends in nameTail, or "".
inline std::string openFileText(const std::string& nameTail)
{
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return "";
    std::string text;
    while (dirent* entry = readdir(dir)) {
        const std::string fd = std::string("/proc/self/fd/") + entry->d_name;
        char target[4096];
        const ssize_t n = readlink(fd.c_str(), target, sizeof(target) - 1);
        if (n <= 0)
            continue;
        std::string path(target, size_t(n));
        // The case whose home held the log may have been cleared since.
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
            path.resize(path.size() - deleted.size());
        if (path.size() < nameTail.size() || path.compare(path.size() - nameTail.size(), nameTail.size(), nameTail) != 0)
            continue;
        std::ifstream in(fd);
        std::stringstream all;
        all << in.rdbuf();
        text = all.str();
        break;
    }
    closedir(dir);
    return text;
}

} // namespace tessiv::test
