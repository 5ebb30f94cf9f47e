/*
 * Creates the effect units an instrument names, files each into the chain for its bus and keeps an
 * index by type for later calls. init fills both: the chain decides where a unit plays, while the
 * index serves resume, suspend, priming and presets. Settings given before init reach each new
 * unit there; settings given later are passed down the chains. setTarget pushes preset chunks
 * through the data provider that init received, so it has an effect only after init. close and the
 * destructor share one teardown.
 */
#include "InstrumentEffects.h"

#include "Factory.h"
#include "MidiUnits.h"
#include "Plugin.h"
#include "SerialTarget.h"

#include <TVK/Log.h>

#include <cstdio>
#include <set>

namespace tessiv::Vexa {

InstrumentEffects::~InstrumentEffects()
{
    // close() is the normal way out; an owner that never called it must not leak.
    destroyUnits();
}

// Walks the chains and not the entries, so a second unit of a repeated type gets the settings too.
void InstrumentEffects::setSettings(const EngineSettings* settings)
{
    m_settings = settings;
    for (auto* chain : {&midiChain, &monoPreMixChain, &postMixChain})
        for (Processor* unit : *chain)
            unit->setSettings(settings);
}

void InstrumentEffects::resume()
{
    for (auto& [type, entry] : entries)
        entry.unit->resume();
}

void InstrumentEffects::suspend()
{
    for (auto& [type, entry] : entries)
        entry.unit->suspend();
}

void InstrumentEffects::init(const std::vector<InstrumentEffectDescription>& effects, ControllerValueMap& defaults,
                             CustomDataProvider* provider)
{
    logInfo(static_cast<const void*>(this), " instrument: effects init start");
    m_provider = provider;
    for (const InstrumentEffectDescription& effect : effects) {
        // Built-in MIDI units take precedence; the factory is asked only when this returns null,
        // and plugin stays null for a built-in unit.
        Processor* unit = createBuiltinMIDIProcessor(nullptr, effect.type, effect.parameters);
        ProcessorPlugin* plugin = nullptr;
        if (!unit) {
            Plugin* made = Factory::instance().createPlugin(effect.type);
            if (!made) {
                logError("plugin of type ", effect.type, " was not found!");
                continue;
            }
            plugin = dynamic_cast<ProcessorPlugin*>(made);
            if (!plugin) {
                logError("plugin of type ", effect.type, " is not a processor!");
                delete made;
                continue;
            }
            unit = plugin;
        }
        // Every unit initialises as two in, two out; a pre_mix_mono unit is switched to one
        // channel further down, before its resume.
        const IOConfig stereo{2, 2, 1, 1};
        unit->setIOChannels(&stereo);
        unit->setParameterOffset(effect.paramOffset);
        if (plugin)
            plugin->setOptionText(effect.parameters);
        const int result = unit->initEx(0);
        // Only 1 counts as success. The unit is in no chain or entry yet, so it is deleted here.
        if (result != 1) {
            logError("effect of type ", effect.type, " error:", result);
            delete unit;
            continue;
        }
        unit->setSettings(m_settings);

        Entry entry;
        entry.unit = unit;
        entry.paramOffset = effect.paramOffset;
        std::vector<CustomDataTypeRequest> requests;
        unit->getCustomDataTypes(requests);
        unit->customDataProvider = provider;
        for (const CustomDataTypeRequest& request : requests) {
            if (request.type == 0)
                continue;
            char code[16];
            std::snprintf(code, sizeof code, "%X", static_cast<unsigned>(request.type));
            logInfo("requesting chunkId:0x", code, " for ", effect.type);
            if (!provider)
                continue;
            CustomDataKey key;
            key.type = request.type;
            key.index = 0;
            key.name = effect.type;
            CustomData* block = provider->getCustomData(unit, key);
            // The third argument is 1 when the provider's block already has CDFilled set, else 0.
            provider->notifyClients(nullptr, block, (block->flags & CDFilled) ? 1 : 0, 0);
            entry.blocks[request.type] = block;
        }

        if (effect.bus == "midi") {
            if (plugin)
                plugin->setMidiEffect(true);
            midiChain.push_back(unit);
        } else if (effect.bus == "pre_mix_mono") {
            const IOConfig mono{1, 1, 1, 1};
            unit->setIOChannels(&mono);
            monoPreMixChain.push_back(unit);
        } else {
            postMixChain.push_back(unit);
        }
        unit->resume();

        EngineEventList values;
        unit->getParameterEvents(values);
        defaults.setFromEvents(values, 0);
        // emplace leaves an existing entry alone: with two effects of one type, the first keeps
        // the entry and the second lives on in its chain alone.
        entries.emplace(effect.type, std::move(entry));
    }
    logInfo(static_cast<const void*>(this), " external fx  MIDI:", midiChain.size(), " MONO PRE  MIX:",
            monoPreMixChain.size(), " POST MIX:", postMixChain.size());
}

void InstrumentEffects::primeEffects(const EngineEventList& events)
{
    float** audio = m_settings ? const_cast<float**>(m_settings->primingBuffers) : nullptr;
    EngineEventList discarded;
    for (auto& [type, entry] : entries) {
        discarded.clear();
        entry.unit->process(events, discarded, audio, 0, nullptr);
    }
}

void InstrumentEffects::setTarget(const SerialTarget& target, EngineEventList& out)
{
    auto found = entries.find(target.name);
    if (found == entries.end())
        return;
    Entry& entry = found->second;
    logInfo("pushing presets values to ", target.name);
    // Runs until the target has no chunk number i left. Chunks go in before the parameter values
    // below.
    for (size_t i = 0;; ++i) {
        const CustomData* chunk = nullptr;
        CustomDataKey address;
        if (!target.getCustomData(i, chunk, address))
            break;
        auto block = entry.blocks.find(chunk->type);
        if (block == entry.blocks.end() || !m_provider) {
            logError("InstrumentEffects::setTarget ", target.name, " cannot find target chunk of type:", chunk->type);
            continue;
        }
        CustomDataKey key;
        key.type = chunk->type;
        key.index = 0;
        // Names the destination block this unit was given in init; the address the target reported
        // is not used.
        key.block = block->second;
        key.name = target.name;
        m_provider->setCustomData(chunk, key, true);
    }
    EngineEventList events;
    // With a parameter offset of 100, the target's value for number 3 becomes an event for
    // parameter 103.
    target.values.appendEvents(events, entry.paramOffset);
    EngineEventList discarded;
    entry.unit->process(events, discarded, nullptr, 0, nullptr);
    // Passes on the preset's own events, not what the unit produced in reply.
    out.insert(out.end(), events.begin(), events.end());
}

void InstrumentEffects::destroyUnits()
{
    // A repeated type sits in a chain without an entry: collect from both, delete once.
    std::set<Processor*> units;
    for (auto* chain : {&midiChain, &monoPreMixChain, &postMixChain})
        units.insert(chain->begin(), chain->end());
    for (auto& [type, entry] : entries)
        units.insert(entry.unit);
    // Emptied before the deletes, so the destructor's second run after close() finds nothing to
    // delete.
    midiChain.clear();
    monoPreMixChain.clear();
    postMixChain.clear();
    entries.clear();
    for (Processor* unit : units)
        delete unit;
}

void InstrumentEffects::close()
{
    destroyUnits();
    logInfo("InstrumentEffects::close() done");
}

} // namespace tessiv::Vexa
