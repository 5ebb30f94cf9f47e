// Writers in processes of their own, let go at the same moment: for the checks that
// two programs changing one file at once lose nothing.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace tessiv::test {

// Each writer runs in a child that waits until all are made; a child exits 0 when its
// writer answered true. Success when every child did.
inline testing::AssertionResult writeAtOnce(const std::vector<std::function<bool()>>& writers)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return testing::AssertionFailure() << "no pipe";
    std::vector<pid_t> children;
    for (const auto& write : writers) {
        const pid_t pid = ::fork();
        if (pid < 0)
            break;
        if (pid == 0) {
            char go = 0;
            ::close(ready[1]);
            if (::read(ready[0], &go, 1) < 0)
                ::_exit(3);
            ::_exit(write() ? 0 : 2);
        }
        children.push_back(pid);
    }
    ::close(ready[0]);
    ::close(ready[1]); // every child reads its end at once
    testing::AssertionResult result = children.size() == writers.size()
                                          ? testing::AssertionSuccess()
                                          : testing::AssertionFailure() << "a writer was not started";
    for (const pid_t pid : children) {
        int status = -1;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            result = testing::AssertionFailure() << "a writer ended with status " << status;
    }
    return result;
}

// How many of the keys <prefix><i> = i, i below count, a stored object lacks.
template <typename Json>
int missingKeys(const Json& stored, std::initializer_list<const char*> prefixes, int count)
{
    int missing = 0;
    for (const char* prefix : prefixes)
        for (int i = 0; i < count; ++i)
            missing += stored.value(prefix + std::to_string(i), -1) != i;
    return missing;
}

} // namespace tessiv::test
