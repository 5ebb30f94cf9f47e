// Matrix rebuild and note-on cost of the synth controller.
#include "SynthController.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Serves as the smallest concrete controller the benchmarks can build. Its ten parameters, P0 to
// P9, are the destinations that the matrix texts below refer to by name.
class BenchSynth : public QSB::SynthController {
public:
    BenchSynth()
    {
        for (int i = 0; i < 10; ++i) {
            ParameterInfo p;
            p.setName(("P" + std::to_string(i)).c_str());
            p.maxValue = 127.0f;
            p.index = static_cast<uint16_t>(i);
            p.auxIndex = 1;
            QSB::setParamFlagWord(p, 0x3 | QSB::kParamPerVoice | QSB::kParamMathOffset);
            m_parameters.push_back(p);
        }
        for (auto& vm : m_voiceManagers)
            vm.init(this, 7);
        timers.setTimeScale(48000.0);
        setQuantumManager(&timers);
        // Comes last, when the parameters, the seven-argument voice managers and the time base are
        // all in place.
        setUp(&listener, nullptr, nullptr, 0);
    }
    void setParameter(uint64_t, float) override {}
    void productSettingA(int32_t, tessiv::Mutex*, double) override {}
    void productSettingB(int32_t, tessiv::Mutex*, double) override {}

    struct Sink : QSB::ParameterActionListener {
        void actionValue(uint64_t, uint16_t, bool, float v) override { benchmark::DoNotOptimize(v); }
    } listener;
    tessiv::QuantumManager timers;
};

const char* const kSources[] = {"POLYVEL", "POLYKEY", "POLYKT", "MONOVEL", "PB", "CP", "CC1", "CC74", "POLYALT", "MONOKEY"};

// Every parameter gets each of the ten sources once. Row 37, for instance, links kSources[7],
// CC74, to P3. The text is built before the loop, so the time covers setCustomData alone.
void BM_RebuildMatrix100Rows(benchmark::State& state)
{
    BenchSynth synth;
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += std::string("SOURCE=") + kSources[i % 10] + ";DESTINATION=P" + std::to_string(i / 10) +
                ";AMOUNT=0.5\n";
    for (auto _ : state)
        synth.setCustomData(text.c_str(), 1);
}
BENCHMARK(BM_RebuildMatrix100Rows)->Unit(benchmark::kMicrosecond);

// Even rows use POLYKEY and odd rows POLYVEL, one link for each parameter, with no AMOUNT given.
void BM_NoteOnFeedingTenLinks(benchmark::State& state)
{
    BenchSynth synth;
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += std::string("SOURCE=") + (i % 2 ? "POLYVEL" : "POLYKEY") + ";DESTINATION=P" + std::to_string(i) + "\n";
    synth.setCustomData(text.c_str(), 1);
    uint8_t key = 40;
    for (auto _ : state) {
        synth.midiMessage(0x90, key, 100);
        // The note-off is timed too, and it keeps notes from piling up over the iterations. Keys
        // run from 40 to 90 and then start again, 51 in all.
        synth.midiMessage(0x80, key, 0);
        key = static_cast<uint8_t>(key == 90 ? 40 : key + 1);
    }
}
BENCHMARK(BM_NoteOnFeedingTenLinks)->Unit(benchmark::kNanosecond);

} // namespace
