// graph_process_bench: ns per GraphManager::process with the instrument module over
// the quiet fake engine, at 128 and 512 frames, with 0 and 64 input events per block
// and a MIDI file playing; and the allocations made per block (0 expected).
#include "AllocationCounter.h"
#include "FakeCastine.h"

#include <GraphManager.h>
#include <MIDIDeviceModule.h>
#include <MIDIPorts.h>
#include <Module.h>
#include <SMPLModule.h>

#include "ScriptedPortMidi.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace tessiv;

namespace {


// Ten minutes of sixteenth notes at 120 bpm, so the file never ends during a run.
std::string writeLongFile(const std::string& path)
{
    std::string track;
    for (int i = 0; i < 4800; ++i) {
        const char key = char(48 + i % 24);
        track += std::string("\x00\x90", 2) + key + "\x50";
        track += std::string("\x78\x80", 2) + key + std::string("\x00", 1);
    }
    track += std::string("\x00\xFF\x2F\x00", 4);
    std::string file("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0", 14);
    const uint32_t n = uint32_t(track.size());
    file += "MTrk";
    file += char(n >> 24), file += char(n >> 16), file += char(n >> 8), file += char(n);
    std::ofstream(path, std::ios::binary) << file << track;
    return path;
}

void run(uint32_t frames, int events)
{
    Instance instance;
    instance.init();
    instance.resetStaticDSP(48000, int32_t(frames));
    GraphManager* graph = GraphManager::instance();
    graph->init(&instance, instance.getDSPInfo());
    auto* module = new SMPLModule();
    if (!module->init(&instance, instance.getDSPInfo())) {
        std::printf("the instrument module did not start\n");
        std::exit(1);
    }
    module->start();
    graph->addInstrument(0, module);
    auto* input = new MIDIDeviceModule("MidiInput_1", 0, 1, 0, 0, "bench");
    input->init(&instance, instance.getDSPInfo());
    graph->addMIDIDevice(0, input, 0);
    const char* tmp = std::getenv("TMPDIR");
    graph->loadMIDIFile(writeLongFile(std::string(tmp && *tmp ? tmp : "/tmp") + "/graph_process_bench.mid"));
    graph->startModules();
    graph->playMIDIFile();

    std::vector<float> left(frames), right(frames);
    float* planes[2] = {left.data(), right.data()};
    const auto feed = [&] {
        for (int i = 0; i < events; ++i)
            input->driver()->receiveShortMessage(uint32_t((i % 2 ? 0x80 : 0x90) | ((60 + i % 12) << 8) | (90 << 16)));
    };
    for (int i = 0; i < 50; ++i) { // the gains have ramped, the lists are warm
        feed();
        graph->process(planes, frames);
    }
    const int blocks = 20000;
    test::AllocationCounter counter(true);
    uint64_t busy = 0;
    for (int i = 0; i < blocks; ++i) {
        feed();
        const auto start = std::chrono::steady_clock::now();
        graph->process(planes, frames);
        busy += uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                              start)
                             .count());
    }
    const double allocs = double(counter.count()) / blocks;
    std::printf("frames=%u events=%d ns/block=%.0f allocs/block=%.3f\n", frames, events, double(busy) / blocks,
                allocs);
    graph->stopModules();
    GraphManager::destroy();
}

} // namespace

int main()
{
    quietStagedFake("graph-bench");
    MIDIDevice::setPortMidiTable(&kFakePm); // no ports: inputs are fed into their rings
    for (const uint32_t frames : {128u, 512u})
        for (const int events : {0, 64})
            run(frames, events);
    releaseMIDIPorts();
    return 0;
}
