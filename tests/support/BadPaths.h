// Paths that name something other than a regular file, for readers of files named
// from outside: each must refuse them at once with an "E:" line, and none may block.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tessiv::test {

struct BadPath {
    std::string kind; // "FIFO", "folder", "socket", "/dev/zero", "dangling link"
    std::string path;
};

// The five bad paths, each ending in `name` (so extension-driven readers take the
// route they take for a real file of that name), in folders below the test's own.
std::vector<BadPath> makeBadPaths(const std::string& name);

// Runs `read` on a thread of its own. A read still running after `seconds` fails the
// case; the FIFO among `paths` is then opened for writing so that a reader stuck in
// its open returns. A reader that stays stuck ends the program with a message, so a
// hang never outlives the test. Answers read's result (false on a hang).
bool readsWithoutBlocking(const std::function<bool()>& read, const std::vector<BadPath>& paths,
                          const std::string& label, int seconds = 10);

} // namespace tessiv::test
