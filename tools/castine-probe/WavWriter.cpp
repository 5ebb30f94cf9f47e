/*
 * Writes interleaved float samples as a WAV; an empty vector still gives a finished file, and a
 * failed step returns false.
 */
#include "WavWriter.h"

#include <TVK/WaveFileWriter.h>

bool writeFloatWav(const std::string& path, int channels, int sampleRate, const std::vector<float>& interleaved)
{
    WaveFileWriter wav(path);
    if (!wav.hasFile())
        return false;
    wav.beginData(sampleRate, channels, 32, true);
    const bool wrote = interleaved.empty() || wav.writeData(interleaved.data(), interleaved.size() * sizeof(float));
    return wav.finish() && wrote;
}
