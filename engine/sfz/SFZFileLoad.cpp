/*
 * Loads an instrument file and turns its parsed summary into what a slot needs: channel count,
 * render settings, keyswitches and display figures. openInstrumentFile does the opening and
 * checking, and calls outputChannelCount itself; the other functions work from their arguments and
 * keep no state between calls. keyswitchToRestore expects a tracker that already knows the new
 * file's keyswitches.
 */
#include "SFZFileLoad.h"

#include "BankManager.h"
#include "SFZLoadContext.h"

#include <TVK/Log.h>

#include <cmath>

namespace tessiv::Vexa {

std::array<int64_t, 11> fileFigures(const SFZFileSummary& s)
{
    return {int64_t(s.globals), int64_t(s.masters),  int64_t(s.groups),      int64_t(s.regions),
            int64_t(s.effects), int64_t(s.midis),    int64_t(s.curves),      int64_t(s.controls),
            int64_t(s.sampleFiles), int64_t(s.opcodeLevel), int64_t(s.textSize)};
}

uint32_t outputChannelCount(uint8_t hintMaxChannels, uint8_t highestOutput, uint8_t mostChannels)
{
    uint32_t count = hintMaxChannels;
    // The hint counts only while no bus above 0 is used. With highest output 3 and a widest source
    // of 4 channels: 2 * 3 + 2 = 8, plus 4 - 2 = 10.
    if (highestOutput != 0)
        count = 2u * highestOutput + 2u;
    if (mostChannels > 2)
        count += mostChannels - 2u;
    return count < 1 ? 1 : count;
}

uint8_t oversamplingShift(uint64_t minSampleRate, int32_t sampleRate)
{
    if (sampleRate <= 0 || uint64_t(sampleRate) >= minSampleRate)
        return 0;
    // Rounds the quotient up: a minimum of 96000 at 44100 Hz gives factor 3, and the loop then
    // settles on shift 2, a factor of 4.
    const uint64_t factor = (minSampleRate + uint64_t(sampleRate) - 1) / uint64_t(sampleRate);
    uint8_t shift = 0;
    while (shift < 4 && (uint64_t(1) << shift) < factor)
        ++shift;
    return shift;
}

EngineAudioSettings renderSettings(const EngineAudioSettings& engine, uint8_t shift)
{
    EngineAudioSettings r = engine;
    if (shift == 0)
        return r;
    const int32_t factor = 1 << shift;
    // Rate and block size grow together, so a block still spans the same time.
    r.setRate(double(engine.sampleRateInt) * factor, engine.blockSize * factor);
    return r;
}

bool handlesController(bool programFlag, const std::map<uint16_t, ControllerInfo>& fileControllers,
                       const std::map<uint16_t, ParameterInfo>& programControllers, uint16_t controller)
{
    if (programFlag)
        return true;
    // The two lists are not merged: once the file names any controller, the program's descriptions
    // are ignored.
    return fileControllers.empty() ? programControllers.count(controller) == 0
                                   : fileControllers.count(controller) == 0;
}

KeyswitchLayout keyswitchLayout(const SFZFileSummary& summary)
{
    KeyswitchLayout layout;
    layout.defaultKeyswitch = summary.sw_default;
    layout.keyswitchLow = summary.sw_lowest;
    layout.keyswitchHigh = summary.sw_highest;
    for (const auto& [key, entry] : summary.keyswitches) {
        KeyswitchEntry& out = layout.keyswitches[key];
        for (size_t k = 0; k < 128; ++k)
            out.playable[k] = entry.keys[k] ? 1 : 0;
        out.label = entry.label;
    }
    return layout;
}

uint8_t keyswitchToRestore(const SlotProgramState& state, const KeyswitchTracker& tracker, const std::string& path,
                           const void* owner)
{
    const uint8_t remembered = state.restoreKeyswitch;
    if (remembered != keyboard::kNoKeyswitch) {
        if (tracker.isKeyswitch(remembered))
            return remembered;
        // A remembered key that is gone ends the search; the kept label is not tried as a
        // substitute.
        logError(owner, " ", path, " Can't use saved KS since its gone upon load!");
        return keyboard::kNoKeyswitch;
    }
    if (state.keptKeyswitchName.empty())
        return keyboard::kNoKeyswitch;
    const int found = tracker.findLabel(state.keptKeyswitchName);
    // The range test comes before the cast, which would otherwise turn 256 into key 0.
    return found >= 0 && found < 128 && tracker.isKeyswitch(uint8_t(found)) ? uint8_t(found) : keyboard::kNoKeyswitch;
}

bool openInstrumentFile(std::unique_ptr<SFZFile>& file, SourceRefList& refs, const std::string& path,
                        const SFZDefines& defines, const EngineSettings* settings, int32_t bankId,
                        std::string& outText, uint32_t& channelCount, const void* owner)
{
    DocumentLines lines("SFZ file " + path);
    file.reset();
    std::unique_ptr<SFZFile> opened;
    try {
        opened = std::make_unique<SFZFile>(path, defines);
    } catch (const std::bad_alloc&) {
        outText = "SFZ loading error!";
        return false;
    }
    EngineLoadContext context(settings, 0);
    std::string parseLog;
    const bool ok = opened->open(refs, context, parseLog);
    // Copied before the result is tested, so a failed open still hands the parse log to the
    // caller.
    outText = parseLog;
    if (!ok)
        return false;
    // Ownership passes before the remaining checks, so a file refused for having no regions or too
    // many channels is still in `file` when false is returned.
    file = std::move(opened);
    const SFZFileSummary& summary = file->summary;
    if (summary.regions == 0) {
        logError(owner, " no regions in file!");
        return false;
    }
    if (summary.deprecatedOpcodes) {
        outText += "This instrument contains deprecated opcodes";
        if (BankManager* catalogue = BankManager::instance())
            if (const Bank* bank = catalogue->getBank(bankId))
                outText += "\nPlease download the " + bank->name + " update.";
    }
    logInfo(owner, " instrument: regions:", summary.regions, " * ", kSFZRegionBytes, " = ",
            uint64_t(summary.regions) * kSFZRegionBytes);
    channelCount = outputChannelCount(file->control.hint_max_channels, summary.highestOutput, summary.mostChannels);
    if (channelCount > kSFZMaxChannels) {
        // Replaces the parse log and any deprecation notice gathered so far, unlike the appends
        // above.
        outText = "Too many output channels defined!";
        logError(owner, " _maxMixChans(", channelCount, ") > VEXA_MAX_IO ERROR!");
        return false;
    }
    return true;
}

} // namespace tessiv::Vexa
