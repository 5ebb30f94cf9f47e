#pragma once

#include <string>
#include <vector>

// 32-bit float WAV (format 3, 44-byte header), interleaved channels.
bool writeFloatWav(const std::string& path, int channels, int sampleRate, const std::vector<float>& interleaved);
