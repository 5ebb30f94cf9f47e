// Cost of the framework's audio-path work: one timer step through the scheduler,
// and one parameter-action update.
#include "Modulator.h"
#include "ParameterAction.h"
#include "QuantumManager.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Answers each call with the interval it was built with, so the load stays the same however long
// the benchmark runs.
class SpreadTimer : public tessiv::QuantumTimer {
public:
    explicit SpreadTimer(int64_t interval) : m_interval(interval) {}
    int64_t onQuantum(double) override { return m_interval; }

private:
    int64_t m_interval;
};

class NullListener : public QSB::ParameterActionListener {
public:
    void actionValue(uint64_t, uint16_t, bool, float value) override { benchmark::DoNotOptimize(value); }
};

// One iteration: one advance, which runs the step that came due at the previous one.
void BM_AdvanceWithStep(benchmark::State& state)
{
    const auto count = static_cast<size_t>(state.range(0));
    tessiv::QuantumManager m(count);
    m.setTimeScale(49716.0);
    std::vector<std::unique_ptr<SpreadTimer>> timers;
    for (size_t i = 0; i < count; ++i) {
        // Each timer gets an interval of its own, so the steps spread out instead of falling
        // together: 128 to 345 for 32 timers, 3,780 to 10,388 for 945.
        timers.push_back(std::make_unique<SpreadTimer>(static_cast<int64_t>(4 * count + 7 * i)));
        m.addTimer(timers.back().get(), i % 8);
    }
    for (auto _ : state) {
        // The limit of 1,048,576 lies far above the longest interval.
        benchmark::DoNotOptimize(m.advance(1u << 20));
    }
}
BENCHMARK(BM_AdvanceWithStep)->Arg(32)->Arg(945);

void BM_ActionUpdate(benchmark::State& state)
{
    const auto links = static_cast<size_t>(state.range(0));
    NullListener listener;
    QSB::ParameterAction action;
    action.bind(0, 1, &QSB::GenericParam::instance()->record(QSB::GenericParam::Amplitude7), &listener);
    // Sized once and never grown, because each link keeps the address of its source.
    std::vector<QSB::MIDI7Modulator> sources(links);
    for (auto& s : sources) {
        QSB::ModLink link;
        link.source = &s;
        link.amount = 0.1f;
        action.addLink(link);
        s.setValue(0.5f);
        s.setActive(true);
    }
    for (auto _ : state)
        action.update(&sources[0], false);
}
BENCHMARK(BM_ActionUpdate)->Arg(1)->Arg(8);

} // namespace
