// daskell-regtrace [--host-version N] [--show-init] <script>: drives the synth's
// controller on four recording chips (0 L01, 1 L02, 2 drums, 3 media) at the
// 3,579,545 Hz / 4 chip rate and prints, per script line, the line and then one
// line per register write, family selection, output gain, patch text and render.
// After a line that changed them it also prints the voice counts of the parts and the
// number of scheduled timers.
//
// Script lines (decimal numbers; "#" starts a comment):
//   on KEY VELOCITY          note on, MIDI channel 1
//   off KEY                  note off
//   cc NUMBER VALUE          controller
//   param N VALUE            synth parameter N (0..160)
//   layer L ID VALUE         layer parameter (ID 0 switches the layer)
//   voices N                 voice count of every part
//   render FRAMES            renders the enabled chips
//
// Output lines:
//   chip C type T 0xRR = 0xVV    register write (type: 0 OPLL, 1 OPL2, 6 OPK, ...)
//   chip C family F              family selection (option 12)
//   chip C option O = V          any other chip option
//   chip C render N              one render call of N frames
//   gain B = 1/N                 output gain of buffer B
//   text A "..."                 patch text
//   voices N N N N N N N         voice counts of parts 0..6, after a change
//   timers N                     scheduled timers, after a change
// Exit status: 0 when every line was understood, 1 on a bad line, 2 on bad usage.
#include "ChipControllerListener.h"
#include "Daskell_ctrl.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>
#include "ToolHelp.h"

namespace {

constexpr double kClock = 3579545.0;
constexpr double kChipRate = kClock / 4.0;
constexpr uint32_t kCurrentHost = 1114;

bool g_print = false;

class TraceChip : public ChipEmu {
public:
    explicit TraceChip(int index) : m_index(index) {}

    int initialize(uint64_t, const char*, uint32_t) override { return 1; }
    void reset() override
    {
        if (g_print)
            std::printf("chip %d reset\n", m_index);
    }
    const ChipInfo* getInfo() const override { return &m_info; }
    void writeRegister(uint16_t reg, uint8_t value, uint32_t type) override
    {
        m_regs[type & 7][reg & 0xFF] = value;
        if (g_print)
            std::printf("chip %d type %u 0x%02X = 0x%02X\n", m_index, type, reg, value);
    }
    uint8_t readRegister(uint16_t reg, uint32_t type) override { return type <= 6 ? m_regs[type][reg & 0xFF] : 0; }
    void setParam(uint64_t index, float value) override
    {
        if (!g_print)
            return;
        if (index == 12)
            std::printf("chip %d family %g\n", m_index, static_cast<double>(value));
        else
            std::printf("chip %d option %llu = %g\n", m_index, static_cast<unsigned long long>(index),
                        static_cast<double>(value));
    }
    int render(int32_t**, uint64_t frames) override
    {
        if (g_print)
            std::printf("chip %d render %llu\n", m_index, static_cast<unsigned long long>(frames));
        return 0;
    }

private:
    int m_index;
    ChipInfo m_info;
    uint8_t m_regs[8][256] = {};
};

class TraceListener : public ChipControllerListener {
public:
    void setOutputGain(uint32_t channel, uint32_t n) override
    {
        if (g_print)
            std::printf("gain %u = 1/%llu\n", channel, static_cast<unsigned long long>(n) + 1);
    }
    void setTextA(const char* text) override
    {
        if (g_print)
            std::printf("text A \"%s\"\n", text ? text : "");
    }
};

bool readNumbers(std::istringstream& in, std::vector<double>& out, size_t count)
{
    out.assign(count, 0.0);
    for (auto& v : out)
        if (!(in >> v))
            return false;
    std::string rest;
    return !(in >> rest) || rest[0] == '#';
}

uint8_t midiByte(double v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 127 ? 127 : v)); }

bool runLine(Daskell_ctrl& ctrl, const std::string& line)
{
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    if (cmd.empty() || cmd[0] == '#')
        return true;
    std::printf("> %s\n", line.c_str());
    std::vector<double> a;
    if (cmd == "on" && readNumbers(in, a, 2)) {
        ctrl.midiMessage(0x90, midiByte(a[0]), midiByte(a[1]));
    } else if (cmd == "off" && readNumbers(in, a, 1)) {
        ctrl.midiMessage(0x80, midiByte(a[0]), 0);
    } else if (cmd == "cc" && readNumbers(in, a, 2)) {
        ctrl.midiMessage(0xB0, midiByte(a[0]), midiByte(a[1]));
    } else if (cmd == "param" && readNumbers(in, a, 2)) {
        if (a[0] < 0 || a[0] > 160)
            return false;
        ctrl.setParameter(static_cast<uint64_t>(a[0]), static_cast<float>(a[1]));
    } else if (cmd == "layer" && readNumbers(in, a, 3)) {
        if (a[0] < 0 || a[0] >= QSB::kLayerCount || a[1] < 0 || a[1] >= QSB::LayerManager::kParamsPerLayer)
            return false;
        ctrl.layerManager().setParameter(static_cast<uint64_t>(a[0]), static_cast<uint32_t>(a[1]),
                                         static_cast<float>(a[2]));
    } else if (cmd == "voices" && readNumbers(in, a, 1)) {
        if (a[0] < 0 || a[0] > 1e6)
            return false;
        ctrl.setVoiceCountAll(static_cast<uint64_t>(a[0]));
    } else if (cmd == "render" && readNumbers(in, a, 1)) {
        if (a[0] < 0 || a[0] > 1 << 20)
            return false;
        const auto frames = static_cast<size_t>(a[0]);
        std::vector<int32_t> buffers[4];
        int32_t* channels[4];
        for (int c = 0; c < 4; ++c) {
            buffers[c].assign(frames + 1, 0);
            channels[c] = buffers[c].data();
        }
        ctrl.renderChips(channels, 4, static_cast<int64_t>(frames));
    } else {
        return false;
    }
    return true;
}

// The voice count of every part, each after a blank.
std::string voiceCounts(Daskell_ctrl& ctrl)
{
    std::string out;
    for (uint64_t p = 0; p < QSB::kPartCount; ++p)
        out += " " + std::to_string(ctrl.voiceCount(p));
    return out;
}

int usage()
{
    std::fprintf(stderr, "usage: daskell-regtrace [--host-version N] [--show-init] <script>\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (toolhelp::asked(argc, argv))
        return toolhelp::answer([] { usage(); });
    uint32_t hostVersion = kCurrentHost;
    bool showInit = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--host-version" && i + 1 < argc) {
            char* end = nullptr;
            unsigned long v = std::strtoul(argv[++i], &end, 10);
            if (!end || *end || v > UINT32_MAX)
                return usage();
            hostVersion = static_cast<uint32_t>(v);
        } else if (arg == "--show-init") {
            showInit = true;
        } else if (!path && !arg.empty() && arg[0] != '-') {
            path = argv[i];
        } else {
            return usage();
        }
    }
    if (!path)
        return usage();
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "daskell-regtrace: cannot read %s\n", path);
        return 2;
    }

    TraceChip c0(0), c1(1), c2(2), c3(3);
    std::vector<ChipEmu*> chips = {&c0, &c1, &c2, &c3};
    TraceListener listener;
    Daskell_ctrl ctrl(&chips, &listener);
    g_print = showInit;
    if (showInit)
        std::printf("> initialise %u\n", hostVersion);
    ctrl.initialise("", hostVersion);
    ctrl.setRates(0, kChipRate, kClock);
    g_print = true;

    int status = 0;
    std::string line;
    int number = 0;
    std::string voices = voiceCounts(ctrl);
    size_t timers = ctrl.entryCount();
    while (std::getline(file, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!runLine(ctrl, line)) {
            std::fprintf(stderr, "daskell-regtrace: %s:%d: cannot run \"%s\"\n", path, number, line.c_str());
            status = 1;
            continue;
        }
        if (voiceCounts(ctrl) != voices) {
            voices = voiceCounts(ctrl);
            std::printf("voices%s\n", voices.c_str());
        }
        if (ctrl.entryCount() != timers) {
            timers = ctrl.entryCount();
            std::printf("timers %zu\n", timers);
        }
    }
    std::fflush(stdout);
    return status;
}
