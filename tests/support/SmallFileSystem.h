// A file system of a few kilobytes over one folder, seen only by a child process, for
// saves that must meet a full disk or a read-only folder without touching the machine's.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace tessiv::test {

// Runs `body` in a forked child in a mount namespace of its own (entered through a
// user namespace when not root) where `folder` is an empty tmpfs of `bytes`. The
// child's answer comes back as text ("child ended by signal N" when it dies; a child
// silent for two minutes is ended, and the text says where its threads waited);
// nullopt when the system gives no such namespace, so the caller can skip. The child
// runs on the fork's one thread.
std::optional<std::string> inSmallFileSystem(const std::string& folder, std::size_t bytes,
                                             const std::function<std::string()>& body);

// Runs `body` in a forked child as above, without a namespace of its own: for limits
// (setrlimit) and signals that must not reach the test process.
std::string inChildProcess(const std::function<std::string()>& body);

// Fills the file system holding `folder` with "<folder>/filler" up to its last byte,
// then frees `spare` bytes of it again. False when it could not.
bool fillFileSystem(const std::string& folder, std::size_t spare = 0);

// Remounts the small file system at `folder` read-only. False when it could not.
bool makeReadOnly(const std::string& folder);

} // namespace tessiv::test
