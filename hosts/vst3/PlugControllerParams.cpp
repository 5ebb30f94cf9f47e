// The controller's parameter list: built once from the engine's descriptors,
// refreshed on the engine's slot-set change.
#include "PlugController.h"

#include "Vst3Text.h"

#include "VEXAWrapper.h"

#include <TVK/ParameterInfo.h>

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace vst3module {

namespace {
// Titles keep at most this many bytes of the chosen text.
constexpr size_t kTitleBytes = 127;

bool startsWith(const std::string& text, const std::string& prefix)
{
    // A text shorter than the prefix is no match and no error: compare clamps the length, so "Arp"
    // against "Arp " is unequal.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Pieces between separators, not trimmed; an empty last piece is dropped.
std::vector<std::string> splitKeepEmpty(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    pieces.push_back(text.substr(start));
    // "a|b|" gives two pieces and an empty text gives none, while "a||b" keeps its empty middle
    // piece.
    if (!pieces.empty() && pieces.back().empty())
        pieces.pop_back();
    return pieces;
}
} // namespace

const std::map<std::string, std::string>& prefixTable()
{
    // The trailing space belongs to each key, so a parameter named just "Main" has no prefix.
    // flatTitle depends on the map's sorted order.
    static const std::map<std::string, std::string> table = {
        {"Arp ", "Arp"},
        {"Car ", "Carrier"},
        {"Chorus ", "Chorus"},
        {"L01 ", "Layer 1"},
        {"L02 ", "Layer 2"},
        {"L03 ", "Drum Layers : Bass"},
        {"L04 ", "Drum Layers : Snare"},
        {"L05 ", "Drum Layers : Tom"},
        {"L06 ", "Drum Layers : Cymbal"},
        {"L07 ", "Drum Layers : Hi-Hat"},
        {"Main ", "Main"},
        {"Mod ", "Modulator"},
    };
    return table;
}

// Every prefix in ascending order, each tested on what the previous match left;
// the last match names the title.
std::string PlugController::flatTitle(const char* name) const
{
    std::string rest = name;
    std::string longName;
    // One pass, so the order decides what is stripped. "L01 Mod Level" loses "L01 ", then "Mod ",
    // and becomes "Modulator : Level". "Mod L01 Level" loses only "Mod ", because "L01 " was
    // tested before it, and becomes "Modulator : L01 Level".
    for (const auto& [prefix, full] : prefixTable()) {
        if (startsWith(rest, prefix)) {
            rest = rest.substr(prefix.size());
            longName = full;
        }
    }
    return longName.empty() ? std::string(name) : longName + " : " + rest;
}

// Unlike flatTitle, this stops at the first prefix that matches: "L01 Mod Level" goes to the unit
// "Layer 1" with the title "Mod Level". Units are created on first use and found again through the
// registry.
UnitID PlugController::unitFor(const char* name, std::string& title)
{
    const std::string text = name;
    for (const auto& [prefix, full] : prefixTable()) {
        if (!startsWith(text, prefix))
            continue;
        title = text.substr(prefix.size());
        auto found = m_unitRegistry.find({prefix, full});
        if (found != m_unitRegistry.end())
            return found->second;
        auto create = [&](const std::string& unitName, UnitID parent, const std::string& path) {
            // Ids count up from 1 because 0 is the root unit. They stay unique only as long as
            // nothing is removed from m_unitList.
            const UnitID id = static_cast<UnitID>(m_unitList.size() + 1);
            UnitInfo info{};
            info.id = id;
            info.parentUnitId = parent;
            widenBytes(unitName.c_str(), info.name, 128);
            info.programListId = kNoProgramListId;
            m_unitList[id] = info;
            m_unitRegistry[{prefix, path}] = id;
            return id;
        };
        if (full.find(':') == std::string::npos)
            return create(full, kRootUnitId, full);
        UnitID unit = kRootUnitId;
        std::string path;
        bool first = true;
        // The pieces are joined again untrimmed, so the last path equals the table's full name
        // ("Drum Layers " and " Bass" give "Drum Layers : Bass"). The lookup above relies on that
        // to find the innermost unit for the next parameter with this prefix.
        for (const std::string& piece : splitKeepEmpty(full, ':')) {
            path = first ? piece : path + ":" + piece;
            if (first) {
                auto existing = m_unitRegistry.find({prefix, path});
                unit = existing != m_unitRegistry.end() ? existing->second : create(piece, kRootUnitId, path);
            } else {
                unit = create(piece, unit, path);
            }
            first = false;
        }
        return unit;
    }
    title = text;
    return kRootUnitId;
}

// Writes straight into the parameter's own info and compares the whole array with a copy taken
// before, so the caller can tell the host only when the title really differs.
bool PlugController::setTitle(Parameter* parameter, const std::string& title)
{
    Vst::String128& out = parameter->getInfo().title;
    const std::string cut = title.substr(0, kTitleBytes);
    Vst::String128 before;
    std::memcpy(before, out, sizeof before);
    widenBytes(cut.c_str(), out, 128);
    return std::memcmp(before, out, sizeof before) != 0;
}

bool PlugController::setRange(Parameter* parameter, const ::ParameterInfo& info)
{
    // Only parameters built with a range pass this cast; switches, lists and plain 0 to 1
    // parameters give null and keep what they have.
    auto* ranged = dynamic_cast<RangeParameter*>(parameter);
    if (ranged == nullptr || (info.type != 0 && info.type != 1))
        return false;
    const float span = info.maxValue - info.minValue;
    int32 steps = 0;
    // The step count is one less than the number of values: 0 to 12 gives 12 steps. An infinite,
    // NaN or huge span would overflow the cast, so it gives 0, which VST3 reads as continuous.
    if (info.type == 1)
        steps = std::isfinite(span) && std::fabs(span) < 2.0e9f ? static_cast<int32>(span) : 0;
    if (ranged->getMin() == info.minValue && ranged->getMax() == info.maxValue && ranged->getInfo().stepCount == steps)
        return false;
    ranged->setMin(info.minValue);
    ranged->setMax(info.maxValue);
    ranged->getInfo().stepCount = steps;
    return true;
}

// The engine's index serves as the VST3 parameter id, so processor and controller need no
// translation. A type outside 0 to 3, or a list without text, adds nothing, and the callers find
// no parameter under that id.
void PlugController::addEngineParameter(uint32_t index, const ::ParameterInfo& info)
{
    const uint32_t type = info.type;
    const float minValue = info.minValue;
    const float maxValue = info.maxValue;
    const float defaultValue = info.defaultValue;
    const char* valueList = info.valueList;

    std::string title;
    UnitID unit = kRootUnitId;
    if (m_unitsMode) {
        unit = unitFor(info.name, title);
        // Only parameters that left the root are recorded; refreshParameters takes a missing entry
        // to mean that the name has no prefix to strip.
        if (unit != kRootUnitId)
            m_parameterUnits[index] = unit;
    } else {
        title = flatTitle(info.name);
    }

    Parameter* parameter = nullptr;
    const int32 automate = Vst::ParameterInfo::kCanAutomate;
    switch (type) {
    case 0:
        // With a range of 0 to 1 the plain and normalized values are the same, so the simple class
        // will do. The range class takes its default in plain units and normalizes it itself.
        if (minValue == 0.0f && maxValue == 1.0f)
            parameter = new Parameter(STR16(""), index, nullptr, defaultValue, 0, automate, unit);
        else
            parameter = new RangeParameter(STR16(""), index, nullptr, minValue, maxValue, defaultValue, 0, automate,
                                           unit);
        break;
    case 1: {
        const float span = maxValue - minValue;
        const int32 steps = std::isfinite(span) && std::fabs(span) < 2.0e9f ? static_cast<int32>(span) : 0;
        parameter = new RangeParameter(STR16(""), index, nullptr, minValue, maxValue, defaultValue, steps, automate,
                                       unit);
        break;
    }
    case 2: {
        // The switch is packed in a local copy because the descriptor is const. One step gives it
        // two states.
        float packed = defaultValue;
        info.packSwitch(packed);
        parameter = new Parameter(STR16(""), index, nullptr, packed, 1, automate, unit);
        break;
    }
    case 3: {
        if (valueList == nullptr)
            return;
        auto* list = new StringListParameter(STR16(""), index, nullptr,
                                             automate | Vst::ParameterInfo::kIsList, unit);
        const std::string text = valueList;
        if (text.find('|') != std::string::npos) {
            // Empty items in the middle are kept, so the items after them hold their positions,
            // and with them their normalized values.
            for (const std::string& item : splitKeepEmpty(text, '|')) {
                String128 wide{};
                utf8ToUtf16(item.c_str(), wide, 128);
                list->appendString(wide);
            }
        }
        // The first item is the default.
        list->getInfo().defaultNormalizedValue = 0.0;
        list->setNormalized(0.0);
        parameter = list;
        break;
    }
    default:
        return;
    }
    setTitle(parameter, title);
    // The container takes over the reference from new, so nothing here releases the parameter.
    parameters.addParameter(parameter);
}

// Runs once, since a second pass would add each id again. The bypass comes first, then the
// engine's parameters, then the MIDI proxies; the host sees this as the index order, which is not
// the order of the ids.
void PlugController::buildParameters(tessiv::VEXAWrapper* client)
{
    if (m_parametersBuilt)
        return;
    m_parametersBuilt = true;
    Parameter* bypass = parameters.addParameter(STR16("Bypass"), nullptr, 1, 0.0,
                                                Vst::ParameterInfo::kCanAutomate | Vst::ParameterInfo::kIsBypass,
                                                kBypassId, kRootUnitId);
    // A component state may have come before the list existed; its bypass value was kept for this
    // moment.
    if (bypass)
        bypass->setNormalized(m_bypassValue);
    if (client == nullptr)
        return;
    for (uint32_t i = 0; i < kParameterCount; ++i) {
        const ::ParameterInfo* info = nullptr;
        if (!client->getParameterInfo(i, &info) || info == nullptr)
            continue;
        const char* name = info->name;
        // Unnamed slots are left out, so an index in the list is not an engine id; look parameters
        // up by id.
        if (name == nullptr || name[0] == 0)
            continue;
        addEngineParameter(i, *info);
        // The objects hold what the host was last told: the engine's values now.
        if (Parameter* parameter = parameters.getParameter(i)) {
            bool moved = false;
            parameter->setNormalized(client->getParameter(i, true, moved));
        }
    }
    char title[32];
    String128 wide{};
    for (uint32_t ch = 0; ch < 16; ++ch) {
        std::snprintf(title, sizeof(title), "Ch%02u - ChanAft", ch);
        widenBytes(title, wide, 128);
        parameters.addParameter(wide, nullptr, 1, 0.0, 0, kChannelPressureBase + ch, kRootUnitId);
    }
    for (uint32_t ch = 0; ch < 16; ++ch) {
        std::snprintf(title, sizeof(title), "Ch%02u - PitchBend", ch);
        widenBytes(title, wide, 128);
        parameters.addParameter(wide, nullptr, 1, 0.0, 0, kPitchBendBase + ch, kRootUnitId);
    }
    for (uint32_t ch = 0; ch < 16; ++ch)
        for (uint32_t cc = 0; cc < 128; ++cc) {
            std::snprintf(title, sizeof(title), "Ch%02u - CC%03u", ch, cc);
            widenBytes(title, wide, 128);
            // Sixteen blocks of 128 ids: channel 2, controller 64 is kControllerBase + 320. The
            // processor takes it apart with / 128 and % 128, so both sides must keep this layout.
            parameters.addParameter(wide, nullptr, 1, 0.0, 0, kControllerBase + ch * 128 + cc, kRootUnitId);
        }
}

// Updates the parameters that were built and never adds or removes any. The result speaks of
// values only; a new title or range is reported through titles.
bool PlugController::refreshParameters(tessiv::VEXAWrapper* client, bool& titles)
{
    bool changed = false;
    titles = false;
    if (client == nullptr)
        return false;
    for (uint32_t i = 0; i < kParameterCount; ++i) {
        Parameter* parameter = parameters.getParameter(i);
        if (parameter == nullptr)
            continue;
        const ::ParameterInfo* info = nullptr;
        if (!client->getParameterInfo(i, &info) || info == nullptr)
            continue;
        const char* name = info->name;
        if (name == nullptr || name[0] == 0)
            continue;
        std::string title;
        if (!m_unitsMode) {
            title = flatTitle(name);
        } else {
            title = name;
            auto unit = m_parameterUnits.find(i);
            if (unit != m_parameterUnits.end()) {
                // A parameter keeps the unit it got at build time. The registry is searched
                // backwards for that unit's prefix, which is cut only if the new name still starts
                // with it; otherwise the whole name is the title.
                for (const auto& [key, id] : m_unitRegistry)
                    if (id == unit->second) {
                        if (startsWith(title, key.first))
                            title = title.substr(key.first.size());
                        break;
                    }
            }
        }
        // The call stands left of the || so that it runs even when titles is already true; the
        // other way round, the first change would stop the later updates.
        titles = setTitle(parameter, title) || titles;
        titles = setRange(parameter, *info) || titles;
        // Against what the host was told, not the client's cache: a host reading a
        // value in between has moved that already.
        bool moved = false;
        const float value = client->getParameter(i, true, moved);
        // Compared in single precision, as the engine's values are: a host's 0.1 in double would
        // differ from 0.1f and count as a change each time.
        if (static_cast<float>(parameter->getNormalized()) != value) {
            parameter->setNormalized(value);
            changed = true;
        }
    }
    return changed;
}

} // namespace vst3module
