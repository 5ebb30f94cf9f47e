#pragma once

#include <string>
#include <vector>

// 16/24-bit PCM or 32-bit float WAV (plain or extensible) into one float plane per
// channel; false for anything else or a cut file.
bool readWavFile(const std::string& path, std::vector<std::vector<float>>& channels, int& sampleRate);
