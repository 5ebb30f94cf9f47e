// Minimal RIFF/WAVE reading (16/24/32-bit PCM, 32-bit float) and float writing.
#pragma once

#include <string>
#include <vector>

struct WavData {
    int rate = 44100;
    int channels = 0;
    std::vector<std::vector<float>> samples; // one vector per channel
};

// False with a reason in `error` when the file cannot be read or has another format.
bool readWav(const std::string& path, WavData& out, std::string& error);
// Writes 32-bit float samples.
bool writeWav(const std::string& path, const WavData& data, std::string& error);
