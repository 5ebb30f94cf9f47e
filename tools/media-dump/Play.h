#pragma once

#include <string>
#include <vector>

// args[0] is "play", args[1] the file.
int playCommand(const std::vector<std::string>& args);
