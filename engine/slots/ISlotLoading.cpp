// Program loading into an instrument slot: resolving a request, building the
// instrument (a graph, or a lone SFZ instrument), the host-parameter tables of the
// new program, reload, and the slot's destruction.
#include "ISlotDetails.h"

#include "HostCallbackManager.h"
#include "InstrumentGraph.h"
#include "KeyboardStats.h"
#include "SFZFileLoad.h"
#include "SFZInstrument.h"
#include "SlotReloadLink.h"

#include <BankManager.h>
#include <ProgramRequest.h>

#include <TVK/Log.h>

#include <cstring>
#include <mutex>

namespace tessiv::Vexa {

namespace {

// Gives the references taken for a program back to the source manager. Without a manager instance
// nothing happens.
void releaseSources(SourceRefList& refs)
{
    if (SourceManager* sources = SourceManager::instance())
        sources->removeRefs(refs.names);
}

} // namespace

// Teardown order matters: the watcher stops first, then the reload link is cut, and only then is
// the processor deleted, so no reload job can be working on the processor as it goes. The source
// references go last, after the processor that was built with them.
ISlotDetails::~ISlotDetails()
{
    stopFolderWatcher();
    // A reload job running on the worker thread holds the link: wait for it to end.
    {
        std::lock_guard<std::mutex> guard(m_reloadLink->lock);
        m_reloadLink->slot = nullptr;
    }
    deleteProcessor();
    releaseSources(sourceRefs);
}

// An unknown program is refused before the slot is marked busy or locked, so the current one stays
// untouched. Past that point each return path restarts the watcher and pairs beginBusy with
// endBusy, which comes after the unlock.
bool ISlotDetails::setProgram(const ProgramRequest& request, std::string& errorText)
{
    logInfo("ISlotDetails::setProgram bank:", request.bankId, " (", request.name, ") v:", request.version);
    ProgramWrapper wrapper;
    BankManager* catalogue = BankManager::instance();
    if (!catalogue || !catalogue->getProgramWrapper(request, wrapper)) {
        errorText = "CASTINE cannot find \"" + request.name + "\". from product:" + std::to_string(request.bankId);
        return false;
    }
    beginBusy();
    // The watcher's reload waits for the slot mutex: stop the watcher before taking it.
    stopFolderWatcher();
    if (!mutex->lock()) {
        errorText = "CASTINE cannot load \"" + request.name + "\": the slot is locked.";
        startFolderWatcher();
        endBusy();
        return false;
    }
    // A chosen program sounds as it does when a session starts with it: none of the
    // current program's values carries over (a reload keeps them).
    programState.defaultValues.clear();
    const bool result = setProgramInternal(wrapper, errorText, request.version);
    stateChanged();
    startFolderWatcher();
    mutex->unlock();
    endBusy();
    return result;
}

// Runs under the slot mutex, before a new program is built. It wipes the keyboard table, so
// anything wanted from there must be copied first; parameterValues is not cleared here, and
// setProgramInternal still reads it afterwards.
void ISlotDetails::resetForLoad()
{
    active.store(false, std::memory_order_release);
    std::memset(keyboardInfo, 0, sizeof keyboardInfo);
    std::memset(fileStatistics, 0, sizeof fileStatistics);
    for (auto& text : logicLevelTexts)
        text.store(nullptr, std::memory_order_relaxed);
    buildHostParameterMap({}, uint16_t(kSlotParameterCount));
    for (ParameterInfo& info : parameterInfos)
        info.reset();
}

// Needs a non-null instrument. applySetting stores these settings even while no instrument exists,
// so a new one receives them all here.
void ISlotDetails::sendSettingsToInstrument()
{
    instrument->setPbRange(pitchBendRange);
    instrument->setTuning(tuning.tuneCents);
    instrument->setMidiMode(midiMode);
    instrument->setPoly(polyphony);
    instrument->setVelTrack(velocityTracking);
    instrument->setMonoRegate(monoRetrigger);
    instrument->setMonoRevel(monoReleaseVelocity);
    instrument->setFixedRoot(fixedRoot);
    // The instrument gets the address of the slot's own tuning. applySetting changes the
    // transpositions in that object without calling the instrument.
    instrument->setTuningSource(&tuning);
}

// The caller holds the slot mutex and has marked the slot busy. keepFilled is true only from
// deserialize, which has already filled custom data blocks for the program about to start.
bool ISlotDetails::setProgramInternal(const ProgramWrapper& program, std::string& errorText, int32_t initMode,
                                      bool keepFilled)
{
    // Checked before anything is reset, so the present program stays loaded.
    if (program.isEmpty()) {
        logError("ISlotDetails::setProgramInternal bank:", program.bankId, " ", program.name, " is empty!");
        return false;
    }

    // Only a load from the same bank over a live processor keeps the key switch name and values.
    if (processor && programState.program.bankId == program.bankId) {
        const uint8_t current = keyboardInfo[keyboard::kCurrentKeyswitch];
        programState.keptKeyswitchName.clear();
        // Only the 128 names exist; a name fills at most its 128 bytes.
        if (current < 128) {
            // The names lie end to end: key switch 36 starts 36 * 128 = 4608 bytes after kLabels.
            // A name that fills its 128 bytes has no terminator, hence the bounded strnlen.
            const char* name = reinterpret_cast<const char*>(keyboardInfo + keyboard::kLabels +
                                                             size_t(current) * keyboard::kLabelSize);
            programState.keptKeyswitchName.assign(name, strnlen(name, keyboard::kLabelSize));
        }
        resetForLoad();
        // Only parameters listed in defaultValues are kept. setProgram and deserialize empty that
        // map beforehand, so in practice this serves reload.
        for (const auto& entry : programState.defaultValues)
            if (entry.first < kSlotParameterCount)
                programState.keptValues[entry.first] = parameterValue(entry.first);
    } else {
        // Nothing carries over to another bank, not even a name kept by an earlier change.
        programState.keptKeyswitchName.clear();
        resetForLoad();
    }

    // Stored before the outcome is known: after a failed load the slot still names this program,
    // and reload tries it again.
    programState.program = program;
    const int32_t bankId = programState.program.bankId;
    BankManager* catalogue = BankManager::instance();
    bool result = false;

    if (programState.program.isSingleSFZ()) {
        // Sets the first main send to full level without a ramp; the stored setting does not
        // change. In a recall, deserialize publishes its own send requests after this one.
        requestSend(SettingFirstMainSend, 1.0f, kSendInit);
        const vktstring path = programState.program.program.getElementPath(0);
        // A lone SFZ instrument already in the slot is reused for the new file; a graph or an
        // empty slot gives null here and a new instrument is made.
        auto* sfz = dynamic_cast<SFZInstrument*>(processor);
        tellOutputHeld(); // the held episode was the program before
        if (!sfz) {
            deleteProcessor(keepFilled);
            sfz = new SFZInstrument(makeContext(), parameterRef());
        }
        // Until setFile succeeds only the local pointer owns the instrument, so deleting it on
        // failure leaves no member pointing at it.
        processor = nullptr;
        instrument = nullptr;
        bank = nullptr;
        sfz->setEngine(engineSettings);
        std::map<vktstring, vktstring> defines;
        if (const ElementInternal* first = programState.program.program.getFirstElement())
            defines = first->defines;
        if (catalogue)
            catalogue->getPathDefines(defines);
        result = sfz->setFile(sourceRefs, path, defines, programState, errorText);
        if (result) {
            processor = sfz;
            instrument = sfz;
            bank = catalogue ? catalogue->getBank(bankId) : nullptr;
            // The counts are stored as floats, exact up to 16777216; 16777217 would read back as
            // 16777216.
            const std::array<int64_t, 11> figures = fileFigures(sfz->currentFile());
            for (size_t i = 0; i < figures.size(); ++i)
                fileStatistics[i] = float(figures[i]);
        } else {
            delete sfz;
            if (errorText.empty())
                errorText = "SFZ loading error!";
        }
    } else {
        // The old processor goes before the new graph is built, so a failed load leaves no earlier
        // program to fall back on.
        deleteProcessor(keepFilled);
        auto* graph = new InstrumentGraph(makeContext(), parameterRef(), initMode);
        result = graph->setProgramData(programState, engineSettings, programState, sourceRefs, errorText);
        if (!result) {
            delete static_cast<Processor*>(graph);
            if (errorText.empty())
                errorText = "CASTINE Graph loading error!";
            releaseSources(sourceRefs);
        } else {
            // A graph without an instrument is still a successful load, but it keeps no source
            // references.
            if (!graph->hasInstrument())
                releaseSources(sourceRefs);
            instrument = graph;
            processor = graph;
            bank = catalogue ? catalogue->getBank(bankId) : nullptr;
        }
    }

    if (instrument)
        sendSettingsToInstrument();
    buildHostParameterMap(programState.program.program.hostParams, uint16_t(kSlotParameterCount));
    for (ParameterInfo& info : parameterInfos)
        if (!(info.flags & ParameterInfo::FlagFromDescription))
            info.clearName();
    // Restored and kept values serve one load only; left in place, they would leak into the next
    // program. 255 means no key switch to restore.
    programState.restoredValues.clear();
    programState.keptValues.clear();
    programState.restoreKeyswitch = 255;
    publishParameterTables(parameterInfos, uint16_t(kSlotParameterCount));
    // Set last, after the tables are published, so a reader that sees true also sees the finished
    // program. A failed load leaves the slot inactive.
    active.store(result, std::memory_order_release);
    return result;
}

bool ISlotDetails::reload()
{
    logInfo("ISlotDetails::reload()");
    beginBusy();
    if (!mutex->lock()) {
        endBusy();
        return false;
    }
    if (programState.program.name.empty()) {
        stateChanged();
        mutex->unlock();
        endBusy();
        return false;
    }
    // A copy, because setProgramInternal assigns to programState.program while still holding its
    // argument by reference.
    const ProgramWrapper copy = programState.program;
    std::string errorText;
    const bool result = setProgramInternal(copy, errorText, copy.version);
    if (!errorText.empty()) {
        // The title names the slot only when the engine has several, as in "islot 2 :".
        const vktstring title = engineSlotCount > 1 ? "islot " + std::to_string(index) + " :" : "";
        messageDialog(engineSettings, title, errorText, false);
        logError("islot:", index, " reload error:", errorText);
    }
    stateChanged();
    mutex->unlock();
    endBusy();
    return result;
}

} // namespace tessiv::Vexa
