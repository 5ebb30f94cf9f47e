// standalone-probe devices: the audio and MIDI device tables as the standalone
// builds them at start-up, with their factory names and list orders.
#include "Devices.h"
#include "ProbeLog.h"

#include <DeviceFactory.h>
#include <DeviceManager.h>
#include <MIDIPorts.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace tessiv;

// The comma goes before each entry except the first, so {3, 5} gives "3,5" and an empty list gives
// an empty string.
std::string joined(const std::vector<int32_t>& ids)
{
    std::string text;
    for (size_t i = 0; i < ids.size(); ++i)
        text += (i ? "," : "") + std::to_string(ids[i]);
    return text;
}

// Both lists are in factory-name order and hold every entry, so they pair up.
std::map<int32_t, std::string> factoryNames(const std::vector<DeviceName>& names, const std::vector<int32_t>& ids)
{
    std::map<int32_t, std::string> byId;
    // The shorter list sets the bound, so neither index can run past its end. try_emplace keeps
    // the first name if an id turns up twice.
    for (size_t i = 0; i < names.size() && i < ids.size(); ++i)
        byId.try_emplace(ids[i], names[i].factoryName);
    return byId;
}

} // namespace

int runDevices()
{
    // The logger is a local of the whole function, so it outlives the destroy calls at the end.
    ConsoleLogger logger;
    openStandaloneLog(logger);

    DeviceManager* manager = DeviceManager::instance();
    manager->initialiseDevices();
    Factory* registry = Factory::instance();
    AudioDeviceFactory* audio = registry->getAudioDeviceFactory();
    MIDIDeviceFactory* midi = MIDIDeviceFactory::instance();

    std::vector<MIDIDeviceRecord*> midiRecords;
    manager->listMidiDevices(midiRecords);
    std::printf("audio_count=%d\nmidi_count=%zu\n", manager->getAudioDeviceCount(), midiRecords.size());

    std::vector<int32_t> audioList;
    audio->listDevices(audioList);
    const std::map<int32_t, std::string> audioNames = factoryNames(audio->getDeviceNames(), audioList);
    // Audio records are addressed by position, and that same position is the id looked up in
    // audioNames. The MIDI loop below looks up by the record's portId instead.
    for (int32_t i = 0; i < manager->getAudioDeviceCount(); ++i) {
        const AudioDeviceRecord* r = manager->getAudioDeviceRecord(i);
        // A lookup with find leaves the map as it is; an id without a factory name prints an empty
        // factory= field.
        const auto named = audioNames.find(i);
        std::printf("audio %d name=%s api=%s type=%d kind=%d ins=%d outs=%d rate=%d valid=%d usable=%d "
                    "factory=%s\n",
                    i, r->name.c_str(), r->hostApiName.c_str(), r->hostApiType, r->kind, r->maxInputs,
                    r->maxOutputs, static_cast<int>(r->defaultSampleRate), r->valid ? 1 : 0,
                    r->usableForOutput ? 1 : 0, named != audioNames.end() ? named->second.c_str() : "");
    }
    std::printf("audio_list=%s\n", joined(audioList).c_str());

    std::vector<int32_t> midiAll;
    // Direction 2 is the value printed as midi_list_all below. The unfiltered list is needed here
    // because factoryNames pairs ids and names by position, and a filtered list would shift the
    // pairs.
    midi->listDevices(midiAll, 2);
    const std::map<int32_t, std::string> midiNames = factoryNames(midi->getDeviceNames(), midiAll);
    for (const MIDIDeviceRecord* r : midiRecords) {
        const auto named = midiNames.find(r->portId);
        std::printf("midi %d name=%s base=%s kind=%d factory=%s\n", r->portId, r->name.c_str(), r->baseName.c_str(),
                    r->kind, named != midiNames.end() ? named->second.c_str() : "");
    }
    const char* const keys[3] = {"midi_list_in", "midi_list_out", "midi_list_all"};
    // The loop number picks both the key and the direction argument, so the order of keys must
    // follow the direction values 0, 1 and 2.
    for (int32_t direction = 0; direction < 3; ++direction) {
        std::vector<int32_t> ids;
        midi->listDevices(ids, direction);
        std::printf("%s=%s\n", keys[direction], joined(ids).c_str());
    }
    // The tables are pushed out before the teardown, so they are not lost in the stdio buffer if a
    // destroy call ends the process. The records are not read after this point.
    std::fflush(stdout);

    // The order of the standalone's shutdown: registry, device manager, port table.
    Factory::destroy();
    DeviceManager::destroy();
    releaseMIDIPorts();
    return 0;
}
