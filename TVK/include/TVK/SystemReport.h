// What the log records about the machine: the once-per-process start-up report,
// the processor and memory figures, and the operating system's display name.
#pragma once

#include <string>

// Once per process; later calls, from any thread, return at once.
void logSystemInfo();

// The cpuinfo file is a parameter so other layouts can be exercised.
void logCPUInfo(const std::string& cpuinfoPath = "/proc/cpuinfo");

void logMemoryInfo();

// Leaves name unchanged when the release file offers none.
void getOSPrettyName(std::string& name, const std::string& releasePath = "/etc/os-release");
