// Write speed of the core WAV writer against libsndfile's sf_writef_float, both
// writing one 60 s stereo 48 kHz float buffer to a file in TMPDIR. Best of five.
#include <TVK/WaveFileWriter.h>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
// 48000 x 60 = 2,880,000 frames; a frame is one sample for each of the two channels.
constexpr size_t kFrames = size_t(kRate) * 60;

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main()
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = tmp && *tmp ? tmp : "/tmp";
    const std::string ours = dir + "/wav_writer_bench_core.wav";
    const std::string theirs = dir + "/wav_writer_bench_sndfile.wav";
    // Samples are interleaved, so the buffer holds 5,760,000 floats, or 23.04 MB in units of 1e6
    // bytes.
    std::vector<float> buffer(kFrames * 2);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = float(std::sin(double(i) * 0.001));
    const double megabytes = double(buffer.size() * sizeof(float)) / 1e6;

    // Slot 0 is the core writer and slot 1 libsndfile. The large start value lets the first round
    // replace it.
    double best[2] = {1e9, 1e9};
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        {
            // The inner scope puts the writer's destructor, as well as finish, inside the timed
            // span.
            WaveFileWriter wav(ours);
            wav.beginData(kRate, 2, 32, true);
            // This length is in bytes, while sf_writef_float below counts frames; both cover the
            // whole buffer.
            wav.writeData(buffer.data(), buffer.size() * sizeof(float));
            if (!wav.finish())
                return 1;
        }
        best[0] = std::min(best[0], seconds(start));

        start = std::chrono::steady_clock::now();
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* file = sf_open(theirs.c_str(), SFM_WRITE, &info);
        if (!file || sf_writef_float(file, buffer.data(), sf_count_t(kFrames)) != sf_count_t(kFrames))
            return 1;
        // Closing is timed too, to match finish on the other side.
        sf_close(file);
        best[1] = std::min(best[1], seconds(start));
    }
    // The files stay until all rounds are done, so later rounds write over existing ones.
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
    // The ratio divides libsndfile's time by the core writer's, so above 1 the core writer is
    // faster: 0.03 s against 0.02 s prints 1.50.
    std::printf("buffer_mb=%.1f\nwave_file_writer_mb_per_s=%.1f\nsf_writef_float_mb_per_s=%.1f\nratio=%.2f\n",
                megabytes, megabytes / best[0], megabytes / best[1], best[1] / best[0]);
    return 0;
}
