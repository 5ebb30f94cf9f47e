// Subcommands of bank-tool. Each takes the arguments after its name and returns
// the process exit code: 0 success, 1 the file could not be read, 2 bad usage.
#pragma once

#include <string>
#include <vector>

int dumpCommand(const std::vector<std::string>& args);
