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
//                             +<frame> ...          relative to the first block after
//                                                   a --load-at session load
//     --current <slot>      the slot whose controller changes are reported (default 0)
//     --effect <bus>:<program>  an effect slot on auxiliary pair <bus> running a
//                           program of the bank (repeatable; buses 0 to 7)
//     --bypass <bus>        bypasses that effect slot
//     --load-session <file> recalls a "Save" document into the slots: before the first
//                           block, or with --load-at <frame> from this thread while an
//                           audio thread renders in real time
//     --save-session <file> writes the session (settings and the slots' elements) under
//                           a "Save" root at the end
//     --cmd <slot>:<command>=<data>  a slot command after the loads: "load:castinep|<target>"
//                           or "save:castinep|<target>" with the preset path as data,
//                           "load:file|<type>" with a file path; slot "e<bus>" is an
//                           effect slot (repeatable)
//
// Per block, as the engine does: filterEvents for every slot (reporting for the
// current one), process, then mixToBus of main pair k through send 8 + k and of
// auxiliary pair b through send b into double busses; each effect slot that is not
// bypassed takes its auxiliary pair as float, filters and processes it and adds it
// into main pair 0. Host callbacks and the log go to standard output. Exit 0 on
// success, 1 on a load failure, 2 on bad arguments.
//
// Sessions are read and written by the engine's own session reader and writer; slot
// commands build their preset requests as the engine's command handler does.
#include "ESlotDetails.h"
#include "HostCallbackManager.h"
#include "ISlotDetails.h"
#include "KeyboardStats.h"
#include "MixKernels.h"

#include <Bank.h>
#include <BankManager.h>
#include <Factory.h>
#include <Preset.h>
#include <Setup.h>

#include <TVK/Log.h>

#include <tinyxml.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include "ToolHelp.h"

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
    std::vector<std::pair<int, std::string>> effects;
    std::vector<int> bypassed;
    std::string loadSession;
    int loadAt = -1;
    std::string saveSession;
    std::vector<std::string> commands;
};

struct ScriptLine {
    int frame = 0;
    bool afterLoad = false;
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
        else if (arg == "--effect") {
            const char* colon = std::strchr(value, ':');
            if (!colon)
                return false;
            o.effects.emplace_back(std::atoi(value), std::string(colon + 1));
        }
        else if (arg == "--bypass") o.bypassed.push_back(std::atoi(value));
        else if (arg == "--load-session") o.loadSession = value;
        else if (arg == "--load-at") o.loadAt = std::atoi(value);
        else if (arg == "--save-session") o.saveSession = value;
        else if (arg == "--cmd") o.commands.push_back(value);
        else return false;
    }
    for (const auto& [bus, name] : o.effects)
        if (bus < 0 || bus >= int(kMaxEffectSlots) || name.empty())
            return false;
    if (o.loadAt >= 0 && o.loadSession.empty())
        return false;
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
        ScriptLine line;
        if (text[0] == '+') {
            line.afterLoad = true;
            text.erase(0, 1);
        }
        std::istringstream fields(text);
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


using InstrumentSlots = std::vector<std::unique_ptr<ISlotDetails>>;
using EffectSlots = std::vector<std::unique_ptr<ESlotDetails>>; // by bus; null where none

// The engine's session reader and writer work on its slot lists, which have no
// holes: a bus without an effect gets an empty slot there that nothing plays.
void attachSlots(EngineSettings& engine, InstrumentSlots& slots, EffectSlots& effects, EffectSlots& fillers)
{
    for (auto& slot : slots)
        engine.instrumentSlots.push_back(slot.get());
    for (size_t bus = 0; bus < effects.size(); ++bus) {
        if (!effects[bus]) {
            fillers.push_back(std::make_unique<ESlotDetails>());
            fillers.back()->setIndex(uint16_t(bus));
            fillers.back()->setEngineSettings(&engine);
        }
        engine.effectSlots.push_back(effects[bus] ? effects[bus].get() : fillers.back().get());
    }
}

// The lists above are borrowed: the tool owns and destroys its slots itself.
void detachSlots(EngineSettings& engine)
{
    engine.instrumentSlots.clear();
    engine.effectSlots.clear();
}

// "<slot>:<command>=<data>"; slot "e<bus>" names an effect slot.
bool runCommand(const std::string& text, InstrumentSlots& slots, EffectSlots& effects)
{
    const size_t colon = text.find(':');
    const size_t equals = text.find('=');
    if (colon == std::string::npos || equals == std::string::npos || equals < colon)
        return false;
    std::string which = text.substr(0, colon);
    const std::string command = text.substr(colon + 1, equals - colon - 1);
    const std::string data = text.substr(equals + 1);
    SlotBase* slot = nullptr;
    if (!which.empty() && which[0] == 'e') {
        const int bus = std::atoi(which.c_str() + 1);
        if (bus >= 0 && size_t(bus) < effects.size())
            slot = effects[size_t(bus)].get();
    } else {
        const int index = std::atoi(which.c_str());
        if (index >= 0 && size_t(index) < slots.size())
            slot = slots[size_t(index)].get();
    }
    if (!slot)
        return false;
    auto request = [&](const std::string& target) { return makePresetRequest(data, target, target, 0); };
    const std::string loadPreset = "load:castinep|", savePreset = "save:castinep|", loadFile = "load:file|";
    if (command.rfind(loadPreset, 0) == 0)
        return slot->loadPreset(request(command.substr(loadPreset.size())));
    if (command.rfind(savePreset, 0) == 0)
        return slot->savePreset(request(command.substr(savePreset.size())));
    if (command.rfind(loadFile, 0) == 0)
        return slot->loadFile(command.substr(loadFile.size()), data);
    return false;
}

// The engine's block loop over all slots.
struct Renderer {
    const Options& o;
    InstrumentSlots& slots;
    EffectSlots& effects;
    std::vector<ScriptLine> script;
    std::vector<std::vector<double>> bus;
    std::vector<std::vector<double>> aux;
    std::vector<float> left, right;
    EngineEventList blockEvents, outEvents;
    size_t next = 0;
    size_t nextAfterLoad = 0;
    int64_t afterLoadBase = -1;

    Renderer(const Options& options, InstrumentSlots& s, EffectSlots& e, std::vector<ScriptLine> lines)
        : o(options), slots(s), effects(e), script(std::move(lines))
    {
        const auto total = size_t(o.frames) + size_t(o.block);
        bus.assign(size_t(o.pairs) * 2, std::vector<double>(total, 0.0));
        aux.assign(effects.size() * 2, std::vector<double>(size_t(o.block), 0.0));
        left.resize(size_t(o.block));
        right.resize(size_t(o.block));
        blockEvents.reserve(4096);
        outEvents.reserve(4096);
    }

    void block(size_t start)
    {
        const auto end = start + size_t(o.block);
        blockEvents.clear();
        std::vector<int> keyDumps;
        auto take = [&](const ScriptLine& line, size_t frame) {
            if (line.kind == "keys")
                keyDumps.push_back(line.a);
            else
                blockEvents.push_back(makeEvent(line, int(frame - start)));
        };
        for (; next < script.size(); ++next) {
            if (script[next].afterLoad)
                continue;
            if (size_t(script[next].frame) >= end)
                break;
            take(script[next], size_t(script[next].frame));
        }
        if (afterLoadBase >= 0) {
            for (size_t i = 0; i < script.size(); ++i) {
                if (!script[i].afterLoad || i < nextAfterLoad)
                    continue;
                const size_t frame = size_t(afterLoadBase) + size_t(script[i].frame);
                if (frame >= end)
                    break;
                take(script[i], std::max(frame, start));
                nextAfterLoad = i + 1;
            }
        }
        for (auto& channel : aux)
            std::fill(channel.begin(), channel.end(), 0.0);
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
            for (size_t b = 0; b < effects.size(); ++b)
                if (effects[b])
                    slot.mixToBus(left.data(), right.data(), aux[2 * b].data(), aux[2 * b + 1].data(), o.block, b);
        }
        for (size_t b = 0; b < effects.size(); ++b) {
            ESlotDetails* effect = effects[b].get();
            if (!effect || effect->isBypassed())
                continue;
            for (int i = 0; i < o.block; ++i) {
                left[size_t(i)] = float(aux[2 * b][size_t(i)]);
                right[size_t(i)] = float(aux[2 * b + 1][size_t(i)]);
            }
            effect->filterEvents(blockEvents, false);
            float* audio[2] = {left.data(), right.data()};
            effect->process(audio, o.block, nullptr);
            for (int i = 0; i < o.block; ++i) {
                bus[0][start + size_t(i)] += double(left[size_t(i)]);
                bus[1][start + size_t(i)] += double(right[size_t(i)]);
            }
        }
        for (int s : keyDumps)
            if (s >= 0 && s < o.slots)
                printKeys(*slots[size_t(s)], s);
    }
};

} // namespace

void usage()
{
    std::fprintf(stderr, "usage: slot-render --bank <bank.xml> --program <name> --out <file.wav> [options]\n"
                         "  the options are listed at the head of tools/slot-render/main.cpp\n");
}

int main(int argc, char** argv)
{
    if (toolhelp::asked(argc, argv))
        return toolhelp::answer(usage);
    Options o;
    if (!parse(argc, argv, o)) {
        usage();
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

    InstrumentSlots slots;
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
    EffectSlots effects;
    for (const auto& [bus, name] : o.effects) {
        if (effects.size() <= size_t(bus))
            effects.resize(size_t(bus) + 1);
        EffectSetup entry;
        entry.bus = uint64_t(bus);
        entry.bankId = bankId;
        entry.name = name;
        logInfo(static_cast<const void*>(&engine), " Engine Level effect:", name, " bus:", bus);
        auto effect = std::make_unique<ESlotDetails>();
        effect->setIndex(uint16_t(bus));
        effect->setEngineSettings(&engine);
        if (!effect->loadFromSetup(entry, nullptr)) {
            std::printf("effect load error bus=%d\n", bus);
            status = 1;
        }
        effect->stateChanged();
        effects[size_t(bus)] = std::move(effect);
    }
    for (int b : o.bypassed)
        if (b >= 0 && size_t(b) < effects.size() && effects[size_t(b)])
            effects[size_t(b)]->setBypassed(1);
    for (const std::string& setting : o.settings) {
        int s = 0, n = 0;
        float v = 0.0f;
        if (std::sscanf(setting.c_str(), "%d:%d=%f", &s, &n, &v) == 3 && s >= 0 && s < o.slots)
            slots[size_t(s)]->setSetting(uint16_t(n), v, o.rate);
    }
    EffectSlots fillers;
    attachSlots(engine, slots, effects, fillers);
    if (!o.loadSession.empty() && o.loadAt < 0 && !engine.load_session(o.loadSession, 0))
        status = 1;
    for (const std::string& command : o.commands)
        std::printf("cmd %s -> %s\n", command.c_str(), runCommand(command, slots, effects) ? "ok" : "failed");

    const auto total = size_t(o.frames);
    Renderer renderer(o, slots, effects, std::move(script));
    if (o.loadAt < 0) {
        for (size_t start = 0; start < total; start += size_t(o.block))
            renderer.block(start);
    } else {
        // The audio thread plays in real time while this thread recalls the session,
        // as a host's audio thread does while its user loads a project.
        std::atomic<size_t> rendered{0};
        std::atomic<int> phase{0}; // 1 loading, 2 loaded
        int64_t loadBegan = -1;
        std::thread audio([&] {
            const auto t0 = std::chrono::steady_clock::now();
            for (size_t start = 0; start < total; start += size_t(o.block)) {
                const int now = phase.load();
                if (now >= 1 && loadBegan < 0)
                    loadBegan = int64_t(start);
                if (now == 2 && renderer.afterLoadBase < 0)
                    renderer.afterLoadBase = int64_t(start);
                renderer.block(start);
                rendered.store(start + size_t(o.block));
                std::this_thread::sleep_until(t0 + std::chrono::duration<double>(double(start + size_t(o.block)) / o.rate));
            }
        });
        while (rendered.load() < size_t(o.loadAt) && rendered.load() < total)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        phase.store(1);
        if (!engine.load_session(o.loadSession, 0))
            status = 1;
        phase.store(2);
        audio.join();
        std::printf("session load began at frame %lld, first block after it at frame %lld\n",
                    static_cast<long long>(loadBegan), static_cast<long long>(renderer.afterLoadBase));
    }
    if (!o.saveSession.empty() && !engine.saveSessionFile(o.saveSession, true)) {
        std::fprintf(stderr, "slot-render: cannot write %s\n", o.saveSession.c_str());
        status = 2;
    }
    for (auto& channel : renderer.bus)
        channel.resize(total);
    if (!writeWav(o.out, renderer.bus, o.rate)) {
        std::fprintf(stderr, "slot-render: cannot write %s\n", o.out.c_str());
        status = 2;
    }
    detachSlots(engine);
    fillers.clear();
    effects.clear();
    slots.clear();
    HostCallbackManager::instance()->remove(record, &engine);
    BankManager::destroy();
    tvklog::setStream(nullptr);
    return status;
}
