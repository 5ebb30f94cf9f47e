// Subcommands of bank-tool. Each takes the arguments after its name and returns
// the process exit code: 0 success, 1 the file could not be read, 2 bad usage.
#pragma once

#include <string>
#include <vector>

int dumpCommand(const std::vector<std::string>& args);
// The catalogue built from TESSIV_SYSTEM_ROOT and HOME: banks (and the folders of
// the given product ids), path defines, and one program request resolved.
int catalogueCommand(const std::vector<std::string>& args);
int definesCommand(const std::vector<std::string>& args);
int resolveCommand(const std::vector<std::string>& args);
