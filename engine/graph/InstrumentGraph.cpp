/*
 * Turns a slot's program into a running graph and keeps the slot's parameter table in step with
 * it. setProgramData creates the elements, links them, writes the program's parameter descriptions
 * into the table, merges the start values and dispatches them; the merge follows the descriptions
 * because restored values are held to the ranges just written. After that, instrument-level
 * settings travel as messages that broadcast hands to the instrument plug-ins, and process copies
 * controller values into the slot's table before and after the graph's own run. A sample
 * instrument in the graph takes over the statistics and the storing of input controllers.
 */
#include "InstrumentGraph.h"

#include "BankManager.h"
#include "KeyboardStats.h"
#include "Plugin.h"
#include "ProgramInternal.h"
#include "SFZInstrument.h"
#include "VexaPluginAbi.h"

#include <SessionValue.h>
#include <TVK/Log.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace tessiv::Vexa {

namespace {

// The extension after the last '.', when that '.' lies in the last path component.
std::string extensionOf(const std::string& path)
{
    // In "kits.v2/piano" the last '.' is at 4 and the last slash at 7, so there is no extension.
    // Both slash kinds count as separators.
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return {};
    const size_t slash = path.find_last_of("/\\");
    if (slash != std::string::npos && slash > dot)
        return {};
    return path.substr(dot + 1);
}

std::string nameOf(const ParameterInfo& info)
{
    const char* name = info.name;
    return name ? std::string(name) : std::string();
}

} // namespace

float heldParameterValue(uint16_t number, float value, const SlotParameterRef& ranges)
{
    if (!ranges.infos || number >= ranges.count)
        return value;
    const ParameterInfo& info = ranges.infos[number];
    const float lo = info.minValue, hi = info.maxValue;
    // Written as !(lo <= hi) so that a NaN bound is refused as well as a reversed range; either
    // way the value passes unchanged.
    if (info.tag != ParameterInfo::kTag || !info.name || !(lo <= hi))
        return value;
    // A default outside its own range is pulled in first: with 0 to 1 and a default of 5, a NaN
    // value becomes 1.
    const SessionRange range{lo, hi, std::clamp(double(info.defaultValue), double(lo), double(hi))};
    return float(heldSessionValue("Param " + std::to_string(number), value, range));
}

// Precedence, lowest first: with restored values it is default map, new defaults, restored values,
// and the kept values are not read; without them it is default map, kept values, new defaults. Say
// nothing is restored and parameter 20 has 0.2 in the default map, 0.5 kept and 0.8 declared anew:
// the event carries 0.8, or 0.5 had the program declared nothing.
void mergeDefaultValues(SlotProgramState& state, const ControllerValueMap& newDefaults, EngineEventList& events,
                        const SlotParameterRef* ranges)
{
    ControllerValueMap result;
    if (!state.restoredValues.empty()) {
        for (const auto& [k, v] : newDefaults)
            state.defaultValues[k] = v;
        // Copied after the new defaults went into the map; restored values change only the copy,
        // so they do not become defaults here.
        result = state.defaultValues;
        // A session edited by hand or written by another version may hold any number.
        for (const auto& [k, v] : state.restoredValues)
            result[k] = ranges ? heldParameterValue(k, v, *ranges) : v;
    } else {
        result = state.defaultValues;
        for (const auto& [k, v] : state.keptValues)
            result[k] = v;
        for (const auto& [k, v] : newDefaults) {
            result[k] = v;
            state.defaultValues[k] = v;
        }
    }
    result.appendEvents(events, 0);
}

// GraphBase is built from m_parameters, so InstrumentBase must stay ahead of it in the class's
// base list.
InstrumentGraph::InstrumentGraph(const SlotContext& context, const SlotParameterRef& parameters, int initMode)
    : InstrumentBase(context, parameters), GraphBase(m_parameters, initMode)
{
}

// A bad element is reported in errorText and left out while the build goes on; only an empty
// program stops it early, before the graph is touched.
bool InstrumentGraph::setProgramData(const SlotProgramState& programState, const EngineSettings* newSettings,
                                     SlotProgramState& state, SourceRefList& sourceRefs, std::string& errorText)
{
    const ProgramInternal& program = programState.program.program;
    if (program.elements.empty()) {
        char text[80];
        std::snprintf(text, sizeof text, "InstrumentGraph::setProgramData EMPTY GRAPH! %d", programState.program.bankId);
        errorText = text;
        logError(errorText);
        return false;
    }
    GraphBase::setSettings(newSettings);
    modeBase = program.modeOffset;

    std::map<uint16_t, ParameterInfo> descriptions;
    for (const auto& [key, element] : program.elements) {
        const auto id = static_cast<int32_t>(key);
        if (element.path.empty()) {
            errorText += "empty element in instrument graph?";
            continue;
        }
        if (element.path == "*KeyboardStats") {
            auto* unit = new KeyboardStats(m_context.keyboardInfo, m_context.keyboardListener);
            if (insertElement(id, new ProcWrap(unit, 0, 0, "KeyboardStats", 0.0)))
                m_keyboardStats = unit;
            continue;
        }
        if (element.path[0] != '*' && extensionOf(element.path) == "sfz") {
            // m_sfz is set only after a successful insert, so a sample file that failed to load
            // does not block the next one.
            if (m_sfz) {
                errorText += "two SFZInstrument in the same graph is currently unsupported";
                logError("InstrumentGraph::setProgramData two SFZInstrument in the same graph is currently unsupported");
                continue;
            }
            auto* sfz = new SFZInstrument(m_context, m_parameters);
            sfz->setEngine(newSettings);
            // A copy, so that what the catalogue writes into it stays out of the const program.
            std::map<vktstring, vktstring> defines = element.defines;
            if (BankManager* catalogue = BankManager::instance())
                catalogue->getPathDefines(defines);
            const vktstring path = program.getElementPath(key);
            std::string loadText;
            const bool loaded = sfz->setFile(sourceRefs, path, defines, state, loadText);
            errorText += loadText;
            if (!loaded) {
                // Still owned here: ownership passes only with the ProcWrap.
                delete sfz;
                errorText += "Instrument Graph sfz error: " + element.path;
                logError("Instrument Graph sfz error: ", element.path);
                continue;
            }
            IOConfig io{2, 2, 1, 1};
            if (!sfz->getIOChannels(&io)) {
                delete sfz;
                continue;
            }
            if (insertElement(id, new ProcWrap(sfz, io.inputs, io.outputs, element.path, 0.0)))
                m_sfz = sfz;
            continue;
        }
        addElement(id, element, m_context.customDataProvider, state.defaultValues, descriptions, errorText);
    }

    buildLinks(program.links);
    // Repeated because the call above ran before the elements were added.
    GraphBase::setSettings(newSettings);
    for (auto& [id, element] : elements)
        if (auto* plugin = dynamic_cast<InstrumentPlugin*>(element->processor))
            plugin->setKeyInfoTarget(m_context.keyboardInfo);

    // The program's own descriptions win over what its units reported, for what a
    // program's parameter entry can say. It has no word for the modulation modes and
    // flags, the unit's own flag bits or its part mask: those stay the unit's, or a
    // program that only gives a parameter its starting value would take it out of the
    // modulation destinations.
    for (const auto& [number, info] : program.paramInfos) {
        auto unit = descriptions.find(number);
        if (unit == descriptions.end()) {
            descriptions[number] = info;
            continue;
        }
        const ParameterInfo reported = unit->second;
        ParameterInfo& merged = unit->second;
        merged = info;
        constexpr uint8_t kDescribedBits = ParameterInfo::FlagFromDescription | ParameterInfo::FlagHostVisible;
        merged.flags = uint8_t((info.flags & kDescribedBits) | (reported.flags & ~kDescribedBits));
        merged.auxByte = reported.auxByte;
        merged.auxWord = reported.auxWord;
        merged.auxIndex = reported.auxIndex;
        if (info.index == 0xFFFF)
            merged.index = reported.index;
    }
    ControllerValueMap newDefaults;
    ControllerValueMap& defaults = state.defaultValues;
    for (const auto& [number, info] : descriptions) {
        // The mask folds numbers into the 2048-entry table: 2050 lands on entry 2.
        const uint16_t index = number & 0x7FF;
        if (!m_parameters.infos || index >= m_parameters.count)
            continue;
        const uint8_t flags = info.flags;
        // A value the unit sets for itself stays marked so, described or not.
        if (!(flags & ParameterInfo::FlagFromDescription)) {
            if (flags & ParameterInfo::FlagSetByInstrument)
                m_parameters.infos[index].flags |= ParameterInfo::FlagSetByInstrument;
            continue;
        }
        ParameterInfo& slot = m_parameters.infos[index];
        // The old name must be read before slot is overwritten; the keep test at the end of the
        // loop compares it with the new one.
        const bool hadName = slot.name != nullptr;
        const std::string oldName = nameOf(slot);
        slot = info;
        auto declared = program.paramDefaults.find(index);
        if (declared == program.paramDefaults.end()) {
            auto d = defaults.find(index);
            if (d != defaults.end())
                slot.defaultValue = d->second;
            continue;
        }
        const float v = declared->second;
        // Say 0.3 was kept under the same name, the program declares 0.7 and the default map has
        // an entry. That entry and the description take 0.7, nothing goes into newDefaults, and
        // the merge below starts the parameter at 0.3 when no values are restored.
        auto d = defaults.find(index);
        if (d != defaults.end()) {
            slot.defaultValue = v;
            d->second = v;
        }
        // The program's value yields only to one kept from the previous program under
        // the same name; otherwise a parameter no unit reports would keep a stale value.
        if (!hadName || nameOf(slot) != oldName || !state.keptValues.count(index))
            newDefaults[index] = v;
    }

    EngineEventList events;
    mergeDefaultValues(state, newDefaults, events, &m_parameters);
    if (m_parameters.values)
        copyControllerValues(m_parameters.values, m_parameters.count, events, 0);
    // Setting 50 becomes index 2 and so message 0x10002. The settings reach the plug-ins before
    // the start values are dispatched.
    if (m_context.settings)
        for (uint32_t i = 0; i < 32; ++i)
            setProgramSetting(i, m_context.settings[48 + i]);
    dispatchEvents(events);
    // Element errors alone do not fail the load; a graph without an output does.
    return hasOutput();
}

// Elements whose processor is not an InstrumentPlugin are passed over. Callers send zero or null
// in the payload fields a message does not use.
void InstrumentGraph::broadcast(int32_t type, int64_t a, void* b, double value)
{
    for (auto& [id, element] : elements) {
        auto* plugin = dynamic_cast<InstrumentPlugin*>(element->processor);
        if (!plugin)
            continue;
        // A fresh record per plug-in: the plug-in may write into the one it gets.
        InstrumentMessage message{};
        message.version = PLUGIN_INTERFACE_VERSION;
        message.reserved = 0;
        message.type = type;
        message.intValue = a;
        message.pointerValue = b;
        message.realValue = value;
        plugin->sendInstrumentMessage(&message);
    }
}

InstrumentStatistics* InstrumentGraph::getStatistics()
{
    if (m_sfz)
        return m_sfz->getStatistics();
    m_statistics = InstrumentStatistics{};
    // KeyboardStats clamps its count only at the end of a block, so a read in between may see less
    // than zero.
    if (m_keyboardStats)
        m_statistics.figures[0] = std::max<int32_t>(0, m_keyboardStats->activeNotes);
    return &m_statistics;
}

void InstrumentGraph::setProgramSetting(uint32_t index, double value)
{
    // A larger index would run on past 0x1001F, outside this message range.
    if (index < 32)
        broadcast(static_cast<int32_t>(0x10000 + index), 0, nullptr, value);
}

void InstrumentGraph::setExtraProgramSetting(uint32_t index, double value)
{
    if (index < 64)
        broadcast(static_cast<int32_t>(0x20000 + index), 0, nullptr, value);
}

void InstrumentGraph::setPbRange(double value) { broadcast(1, 0, nullptr, value); }
void InstrumentGraph::setTuning(double cents) { broadcast(2, 0, nullptr, cents); }
// Polyphony is unsigned and widens as such: 0xFFFFFFFF arrives as 4294967295, while a mode of -1
// in setMidiMode stays -1.
void InstrumentGraph::setPoly(uint32_t polyphony) { broadcast(3, static_cast<int64_t>(polyphony), nullptr, 0.0); }
void InstrumentGraph::setVelTrack(double value) { broadcast(4, 0, nullptr, value); }
void InstrumentGraph::setMonoRegate(bool on) { broadcast(6, on ? 1 : 0, nullptr, 0.0); }
void InstrumentGraph::setMidiMode(int32_t mode) { broadcast(7, static_cast<int64_t>(mode), nullptr, 0.0); }
void InstrumentGraph::setMonoRevel(bool on) { broadcast(9, on ? 1 : 0, nullptr, 0.0); }
void InstrumentGraph::setFixedRoot(uint8_t key) { broadcast(11, key, nullptr, 0.0); }

void InstrumentGraph::setTuningSource(QSB::NoteTuningSource* source)
{
    if (source)
        broadcast(10, 0, source, 0.0);
}

void InstrumentGraph::setKeyboardInfo(uint8_t* block)
{
    for (auto& [id, element] : elements)
        if (auto* plugin = dynamic_cast<InstrumentPlugin*>(element->processor))
            plugin->setKeyInfoTarget(block);
}

int InstrumentGraph::callPluginById(const char* text, void** data, bool op26)
{
    if (!text)
        return 0;
    const char* bar = std::strchr(text, '|');
    if (!bar)
        return 0;
    // Text after the bar that does not start with a number counts as 0.
    int number = 0;
    if (std::sscanf(bar + 1, "%d", &number) != 1)
        number = 0;
    for (auto& [id, element] : elements) {
        auto* plugin = dynamic_cast<InstrumentPlugin*>(element->processor);
        if (!plugin)
            continue;
        const std::string& identifier = plugin->description().id;
        // For "abc|12" the number is 12, and a plug-in with identifier "abc" matches on the first
        // three characters.
        if (std::strncmp(text, identifier.c_str(), identifier.size()) != 0)
            continue;
        void* argument = data ? *data : nullptr;
        if (op26)
            plugin->callOp26(argument, number);
        else
            plugin->callOp25(argument, number);
        return 1;
    }
    return 0;
}

int InstrumentGraph::callPluginOp26ById(const char* text, void** data) { return callPluginById(text, data, true); }
int InstrumentGraph::callPluginOp25ById(const char* text, void** data) { return callPluginById(text, data, false); }

uint32_t InstrumentGraph::process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                                  const HostTimeInfo* transport)
{
    // Stored before the graph runs, so a unit reading the slot's values sees this block's input.
    if (!m_sfz && !in.empty() && m_parameters.values)
        copyControllerValuesWithBend(m_parameters.values, m_parameters.count, in, 0);
    const uint32_t flags = GraphBase::process(in, out, audio, frames, transport);
    // Comes last, so a value put out by the graph overrides an input value for the same parameter.
    if (!out.empty() && m_parameters.values)
        copyControllerValues(m_parameters.values, m_parameters.count, out, 0);
    return flags;
}

} // namespace tessiv::Vexa
