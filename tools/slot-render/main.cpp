// slot-render: plays the engine's part for N instrument slots and writes a WAV.
//
//   slot-render --bank <bank.xml> --program <name> --out <file.wav> [options]
//     --plugins <dir>       engine plug-in folder to scan (repeatable)
//     --slots <n>           instrument slots, each loading the program (default 1)
//     --frames <n>          length in frames (default 44100); --block <n> (default 256)
//     --rate <hz>           sample rate (default 44100)
//     --pairs <n>           main output pairs written to the WAV (default 1)
//     --scl <file> --centre <key>   Scala tuning for every slot
//     --setting <slot>:<n>=<value>  a setting before the first block (repeatable)
//     --events <file>       block events, one per line:
//                             <frame> on <channel> <note> <velocity 0-127>
//                             <frame> off <channel> <note>
//                             <frame> cc <channel> <number> <value 0-127>
//                             <frame> host <channel> <host number> <value>
//                             <frame> keys <slot>   prints the slot's held keys
//     --current <slot>      the slot whose controller changes are reported (default 0)
//
// Per block, as the engine does: filterEvents for every slot (reporting for the
// current one), process, then mixToBus of main pair k through send 8 + k into double
// busses. Host callbacks and the log go to standard output. Exit 0 on success, 1 on a
// load failure, 2 on bad arguments.
#include "HostCallbackManager.h"
#include "ISlotDetails.h"
#include "KeyboardStats.h"
#include "MixKernels.h"

#include <Bank.h>
#include <BankManager.h>
#include <Factory.h>

#include <TVK/Log.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace tessiv::Vexa;

namespace {

struct Options {
    std::string bankFile;
    std::string program;
    std::string out;
    std::vector<std::string> pluginFolders;
    int slots = 1;
    int frames = 44100;
    int block = 256;
    double rate = 44100.0;
    int pairs = 1;
    std::string scl;
    int centre = 60;
    std::vector<std::string> settings;
    std::string events;
    int current = 0;
};

struct ScriptLine {
    int frame = 0;
    std::string kind;
    int a = 0;
    int b = 0;
    double c = 0.0;
};

int32_t printCallback(uint32_t code, const void*, void* detail, int32_t a, int32_t b, int32_t c, float f, void*)
{
    std::printf("callback code=0x%04X a=%d b=%d c=%d f=%g", code, a, b, c, double(f));
    if (code == 0x1000 && detail)
        std::printf(" text=%s", static_cast<const char*>(detail));
    std::printf("\n");
    return 0;
}

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* value = next();
        if (!value)
            return false;
        if (arg == "--bank") o.bankFile = value;
        else if (arg == "--program") o.program = value;
        else if (arg == "--out") o.out = value;
        else if (arg == "--plugins") o.pluginFolders.push_back(value);
        else if (arg == "--slots") o.slots = std::atoi(value);
        else if (arg == "--frames") o.frames = std::atoi(value);
        else if (arg == "--block") o.block = std::atoi(value);
        else if (arg == "--rate") o.rate = std::atof(value);
        else if (arg == "--pairs") o.pairs = std::atoi(value);
        else if (arg == "--scl") o.scl = value;
        else if (arg == "--centre") o.centre = std::atoi(value);
        else if (arg == "--setting") o.settings.push_back(value);
        else if (arg == "--events") o.events = value;
        else if (arg == "--current") o.current = std::atoi(value);
        else return false;
    }
    return !o.bankFile.empty() && !o.program.empty() && !o.out.empty() && o.slots > 0 && o.slots <= 64 &&
           o.frames > 0 && o.block > 0 && o.block % 4 == 0 && o.block <= 8192 && o.pairs > 0 && o.pairs <= 16 &&
           o.rate > 0.0;
}

bool readScript(const std::string& path, std::vector<ScriptLine>& lines)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string text;
    while (std::getline(in, text)) {
        if (text.empty() || text[0] == '#')
            continue;
        std::istringstream fields(text);
        ScriptLine line;
        fields >> line.frame >> line.kind >> line.a;
        if (line.kind != "keys")
            fields >> line.b;
        if (line.kind == "on" || line.kind == "cc" || line.kind == "host")
            fields >> line.c;
        if (!fields && line.kind != "off" && line.kind != "keys")
            return false;
        lines.push_back(line);
    }
    return true;
}

EngineEvent makeEvent(const ScriptLine& line, int offset)
{
    EngineEvent e;
    const auto channel = uint8_t(line.a & 0x0F);
    if (line.kind == "host") {
        e.type = EngineEvent::HostParameter;
        e.number = line.b;
        e.value = float(line.c);
        e.channel = uint16_t(line.a);
    } else {
        const uint8_t status = line.kind == "on" ? 0x90 : line.kind == "off" ? 0x80 : 0xB0;
        e.status = uint8_t(status | channel);
        e.data1 = uint8_t(line.b & 0x7F);
        e.data2 = uint8_t(int(line.c) & 0x7F);
        e.flags = EngineEvent::RawFromHost;
        e.decodeMIDI();
    }
    e.frame = offset;
    return e;
}

void printKeys(const ISlotDetails& slot, int index)
{
    std::printf("keys slot=%d", index);
    for (int key = 0; key < 128; ++key) {
        int32_t count;
        std::memcpy(&count, slot.keyboardInfo + keyboard::kKeyCounts + size_t(key) * 4, sizeof count);
        if (count > 0)
            std::printf(" %d", key);
    }
    std::printf("\n");
}

bool writeWav(const std::string& path, const std::vector<std::vector<double>>& channels, double rate)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const auto count = uint32_t(channels.size());
    const auto frames = uint32_t(channels.empty() ? 0 : channels[0].size());
    const uint32_t dataBytes = frames * count * 4;
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(3); // IEEE float
    u16(uint16_t(count));
    u32(uint32_t(rate));
    u32(uint32_t(rate) * count * 4);
    u16(uint16_t(count * 4));
    u16(32);
    std::fwrite("data", 1, 4, f);
    u32(dataBytes);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < count; ++c) {
            const auto v = float(channels[c][i]);
            std::fwrite(&v, 4, 1, f);
        }
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: slot-render --bank <bank.xml> --program <name> --out <file.wav> [options]\n");
        return 2;
    }
    std::vector<ScriptLine> script;
    if (!o.events.empty() && !readScript(o.events, script)) {
        std::fprintf(stderr, "slot-render: cannot read events %s\n", o.events.c_str());
        return 2;
    }
    tvklog::setStream(&std::cout);
    initMixKernels();
    for (const std::string& folder : o.pluginFolders)
        Factory::instance().addPluginFolder(folder);

    auto* bankObject = new Bank;
    vktstring error;
    if (!bankObject->open(o.bankFile, error)) {
        std::fprintf(stderr, "slot-render: %s\n", error.c_str());
        delete bankObject;
        return 2;
    }
    const int32_t bankId = bankObject->id;
    BankManager::instance()->registerBank(bankObject);

    EngineSettings engine;
    engine.setSampleRate(o.rate);
    engine.setMaxBlockSize(uint32_t(o.block));
    HostCallbackRecord record;
    record.callback = &printCallback;
    HostCallbackManager::instance()->add(record, &engine);

    std::vector<std::unique_ptr<ISlotDetails>> slots;
    int status = 0;
    for (int s = 0; s < o.slots; ++s) {
        auto slot = std::make_unique<ISlotDetails>();
        slot->setIndex(uint16_t(s));
        slot->engineSlotCount = size_t(o.slots);
        slot->setEngineSettings(&engine);
        slot->setDefaultPolyphony(128);
        slot->setDefaultMidiMode(1);
        slot->setDefaultChannel(-1);
        if (!o.scl.empty())
            slot->setTuning(TuningSpec{o.scl, "", uint8_t(o.centre)});
        ProgramRequest request;
        request.name = o.program;
        request.bankId = bankId;
        std::string errorText;
        if (!slot->setProgram(request, errorText)) {
            std::printf("load error slot=%d: %s\n", s, errorText.c_str());
            status = 1;
        }
        slots.push_back(std::move(slot));
    }
    for (const std::string& setting : o.settings) {
        int s = 0, n = 0;
        float v = 0.0f;
        if (std::sscanf(setting.c_str(), "%d:%d=%f", &s, &n, &v) == 3 && s >= 0 && s < o.slots)
            slots[size_t(s)]->setSetting(uint16_t(n), v, o.rate);
    }

    const auto total = size_t(o.frames);
    std::vector<std::vector<double>> bus(size_t(o.pairs) * 2, std::vector<double>(total + size_t(o.block), 0.0));
    std::vector<float> left(size_t(o.block)), right(size_t(o.block));
    EngineEventList blockEvents, outEvents;
    blockEvents.reserve(4096);
    outEvents.reserve(4096);
    size_t next = 0;
    for (size_t start = 0; start < total; start += size_t(o.block)) {
        const auto end = start + size_t(o.block);
        blockEvents.clear();
        std::vector<int> keyDumps;
        for (; next < script.size() && size_t(script[next].frame) < end; ++next) {
            if (script[next].kind == "keys")
                keyDumps.push_back(script[next].a);
            else
                blockEvents.push_back(makeEvent(script[next], int(size_t(script[next].frame) - start)));
        }
        for (int s = 0; s < o.slots; ++s) {
            ISlotDetails& slot = *slots[size_t(s)];
            slot.filterEvents(blockEvents, s == o.current);
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
            float* audio[2] = {left.data(), right.data()};
            outEvents.clear();
            if (!slot.process(audio, outEvents, o.block, nullptr, nullptr))
                continue;
            for (int k = 0; k < o.pairs; ++k)
                slot.mixToBus(left.data(), right.data(), bus[size_t(2 * k)].data() + start,
                              bus[size_t(2 * k + 1)].data() + start, o.block, uint64_t(8 + k));
        }
        for (int s : keyDumps)
            if (s >= 0 && s < o.slots)
                printKeys(*slots[size_t(s)], s);
    }
    for (auto& channel : bus)
        channel.resize(total);
    if (!writeWav(o.out, bus, o.rate)) {
        std::fprintf(stderr, "slot-render: cannot write %s\n", o.out.c_str());
        status = 2;
    }
    slots.clear();
    HostCallbackManager::instance()->remove(record, &engine);
    BankManager::destroy();
    tvklog::setStream(nullptr);
    return status;
}
