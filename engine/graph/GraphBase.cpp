/*
 * Builds a network of units from a program's elements and links, then renders it by pulling from
 * the output element. setProgramData works in a fixed order: settings and mode base first, then
 * addElement, and buildLinks last, because links are looked up by element id. Links are stored at
 * their destination, so the pull and the cycle check both travel upstream. The elements map owns
 * the wraps; the output and input pointers and the list of rest units borrow from it and are set
 * only after a successful insertion.
 */
#include "GraphBase.h"

#include "Compressor.h"
#include "Factory.h"
#include "Looper.h"
#include "Mixers.h"
#include "Oscilloscope.h"
#include "Preset.h"
#include "ProgramInternal.h"

#include <TVK/Log.h>

#include <cstdio>
#include <cstring>
#include <set>

namespace tessiv::Vexa {

namespace {
// Null channel pointers for calls that carry events only: the unit gets a real array to index,
// with no buffers behind it.
float* kNoChannels[kMaxPins] = {};

// "a12" -> ('a', 12); the number is 0 when absent.
char pinKind(const std::string& pin) { return pin.empty() ? '\0' : pin[0]; }
uint32_t pinNumber(const std::string& pin)
{
    unsigned n = 0;
    if (pin.size() > 1 && std::sscanf(pin.c_str() + 1, "%u", &n) != 1)
        n = 0;
    return n;
}
} // namespace

GraphBase::GraphBase(const SlotParameterRef& owner, int mode) : initMode(mode), ownerContext(owner)
{
    // Reserved once, so that dispatchEvents, which clears and refills this list for each unit,
    // need not grow it within the block capacity.
    m_scratch.reserve(kBlockEventCapacity);
}

GraphBase::~GraphBase()
{
    for (auto& [id, element] : elements)
        delete element;
    elements.clear();
}

int GraphBase::initEx(int mode)
{
    // Only stores the mode. addElement hands it to the units it creates, so it must be set before
    // the build; existing units aren't initialised again.
    initMode = mode;
    return 1;
}

// An empty program is refused before the settings or mode base change. Otherwise the call adds to
// what is there: elements of an earlier build stay and keep their ids against newcomers. True
// means the build ran to its end, even if single elements or links were left out.
bool GraphBase::setProgramData(const ProgramInternal& program, int32_t bankId, const EngineSettings* newSettings,
                               CustomDataProvider* provider, ControllerValueMap& controllerValues,
                               std::string& errorText)
{
    if (program.elements.empty()) {
        errorText = "GraphBase::setProgramData EMPTY GRAPH! " + std::to_string(bankId);
        logError(errorText);
        return false;
    }
    settings = newSettings;
    for (auto& [id, element] : elements)
        element->setSettings(settings);
    modeBase = program.modeOffset;

    std::map<uint16_t, ParameterInfo> parameterInfos;
    for (const auto& [key, element] : program.elements) {
        const auto id = static_cast<int32_t>(key);
        if (element.path.empty()) {
            errorText += "empty element in instrument graph?";
            continue;
        }
        addElement(id, element, provider, controllerValues, parameterInfos, errorText);
        // Gives the element a mode controller starting at 0, numbered id plus modeBase: with
        // modeBase 1000, element 3 answers to controller 1003. applyElementModes undoes the same
        // sum; -1 means there are no mode controllers.
        if (modeBase != -1)
            controllerValues[static_cast<uint16_t>(id + modeBase)] = 0.0f;
    }
    buildLinks(program.links);
    // The units got the settings while being added, but their wraps did not. This pass reaches
    // them, and process renders no frames without settings.
    setSettings(settings);
    return true;
}

void GraphBase::addElement(int32_t id, const ElementInternal& element, CustomDataProvider* provider,
                           ControllerValueMap& controllerValues, std::map<uint16_t, ParameterInfo>& parameterInfos,
                           std::string& errorText)
{
    // Only a path starting with '*' names a unit; anything else is passed over without a log entry
    // or error text.
    if (element.path.empty() || element.path[0] != '*')
        return;
    const std::string name = element.path.substr(1);
    const uint8_t ain = element.ioConfig[0];
    const uint8_t aout = element.ioConfig[1];
    // Pin tables and the connected flags hold 32 channels per direction.
    if (ain > kMaxPins || aout > kMaxPins) {
        logError("GraphBase::addElement too many channels for ", name, ": ", unsigned(ain), " ", unsigned(aout),
                 " (at most ", kMaxPins, ")");
        return;
    }
    IOConfig io{ain, aout, 1, 1};
    MixerConfig mixer;
    mixer.curve = element.vendorSpecific == "Concave" ? 1 : 0;

    if (name == "Output") {
        // Has no unit, and as many outputs as inputs, so process can read back what arrives at its
        // pins. The pointer is kept only if the insertion succeeds, since a refused wrap is
        // already deleted.
        auto* wrap = new ProcWrap(nullptr, ain, ain, name, element.volume);
        if (insertElement(id, wrap))
            output = wrap;
        return;
    }
    if (name == "Input") {
        auto* unit = new InputProcessor();
        // With zero inputs declared, buildLinks refuses audio links into this element; its sound
        // comes from setAudioSource instead.
        if (addGenericUnit(id, element, IOConfig{0, aout, 1, 1}, unit, controllerValues, name))
            input = unit;
        return;
    }
    if (name == "MonoMixer") {
        // The channel count picks the class. Any other count makes no element, so buildLinks later
        // drops the links to this id too.
        if (ain == 2)
            addGenericUnit(id, element, io, new MonoMixer2(mixer), controllerValues, name);
        else if (ain == 4)
            addGenericUnit(id, element, io, new MonoMixer4(mixer), controllerValues, name);
        else
            logError("unsupported MonoMixer configuration:", unsigned(ain));
        return;
    }
    if (name == "StereoGain") {
        addGenericUnit(id, element, io, new StereoMixer1(mixer), controllerValues, name);
        return;
    }
    if (name == "StereoMixer") {
        if (ain == 2)
            addGenericUnit(id, element, io, new StereoMixer1(mixer), controllerValues, name);
        else if (ain == 4)
            addGenericUnit(id, element, io, new StereoMixer2(mixer), controllerValues, name);
        else if (ain == 8)
            addGenericUnit(id, element, io, new StereoMixer4(mixer), controllerValues, name);
        else
            logError("unsupported StereoMixer configuration:", unsigned(ain));
        return;
    }
    if (name == "com.Tessiv.Castine.MIDI.Velocity.Scaler")
        return; // the instrument's MIDI chain makes this one
    if (name == "com.Tessiv.Pan.Stereo") {
        addGenericUnit(id, element, io, new StereoPan(), controllerValues, name);
        return;
    }
    if (name == "com.Tessiv.Pan.Mono") {
        addGenericUnit(id, element, io, new MonoPan(), controllerValues, name);
        return;
    }
    if (name == "com.Tessiv.Compressor") {
        addGenericUnit(id, element, io, new Compressor(), controllerValues, name);
        return;
    }
    if (name == "com.Tessiv.Gate") {
        addGenericUnit(id, element, io, new Gate(), controllerValues, name);
        return;
    }
    if (name == "com.Tessiv.Oscilloscope") {
        auto* scope = new Oscilloscope();
        scope->setSettings(settings);
        scope->setParameterOffset(element.paramOffset);
        scope->initEx(initMode);
        // The scope's own size is the starting value, so a property without a readable number
        // leaves that dimension unchanged.
        unsigned width = scope->width(), height = scope->height();
        std::sscanf(element.getProperty("width").c_str(), "%u", &width);
        std::sscanf(element.getProperty("height").c_str(), "%u", &height);
        scope->setSize(width, height);
        scope->customDataProvider = provider;
        // The block is joined only once the element exists: a refused unit is
        // destroyed and must not stay behind as a client.
        if (!addGenericUnit(id, element, io, scope, controllerValues, name) || !provider)
            return;
        CustomDataKey key;
        key.type = Oscilloscope::kBlockType;
        key.index = 0;
        key.name = element.name;
        CustomData* block = provider->getCustomData(scope, key);
        provider->notifyClients(nullptr, block, (block->flags & CDFilled) ? 1 : 0, 0);
        return;
    }
    if (name == "com.Tessiv.AudioFile.Looper") {
        auto* looper = new AudioFileLooper();
        looper->setSettings(settings);
        looper->setParameterOffset(element.paramOffset);
        // Joins its file-reference block only once the element exists.
        if (addGenericUnit(id, element, IOConfig{2, 2, 1, 1}, looper, controllerValues, name))
            looper->joinFileReference(provider);
        return;
    }

    // Any other name is an engine plug-in identifier.
    Plugin* plugin = Factory::instance().createPlugin(name);
    // The replacement has 2 inputs and 2 outputs whatever ioConfig says: links on a0 and a1 pass
    // the pin checks in buildLinks, one on a2 is refused.
    if (!plugin) {
        logError("Missing element in graph:", name);
        errorText += "Missing element in graph:" + name;
        // Links through it still connect, so the audio keeps flowing.
        insertElement(id, new ProcWrap(nullptr, 2, 2, name, 0.0));
        return;
    }
    auto* unit = dynamic_cast<ProcessorPlugin*>(plugin);
    if (!unit) {
        delete plugin;
        return;
    }
    unit->setParameterOffset(element.paramOffset);
    unit->setOptionText(element.vendorSpecific);
    // Until the ProcWrap at the end takes the unit over, each failing exit has to delete it.
    // Unlike addGenericUnit, this path runs initEx before setting the channels; any result but 1
    // is a failure.
    const int r = unit->initEx(initMode);
    if (r != 1) {
        logError("GraphBase::addElement initEx error:", name, " ", r);
        errorText += "graph init error";
        delete unit;
        return;
    }
    if (!unit->setIOChannels(&io)) {
        logError("GraphBase::addElement IOconfig error:", name, " ", unsigned(ain), " ", unsigned(aout));
        errorText += "graph io error";
        delete unit;
        return;
    }
    unit->setSettings(settings);
    std::vector<CustomDataTypeRequest> requests;
    unit->getCustomDataTypes(requests);
    unit->customDataProvider = provider;
    for (const CustomDataTypeRequest& request : requests) {
        char type[16];
        std::snprintf(type, sizeof type, "%X", static_cast<unsigned>(request.type));
        logInfo("requesting ", request.count, " chunkTypes of type 0x", type, " for ", name, " instance:", id);
        if (!provider)
            continue;
        // A plug-in asks for a count; a hostile one must not make us claim millions of blocks.
        const uint64_t count = std::min<uint64_t>(request.count, 256);
        // A request for 3 blocks claims indices 0, 1 and 2; one for 1000 stops at 255. The key
        // carries the plug-in's name, not the element's, so two elements running the same plug-in
        // ask under equal keys.
        for (uint64_t i = 0; i < count; ++i) {
            CustomDataKey key;
            key.type = request.type;
            key.index = static_cast<int64_t>(i);
            key.name = name;
            CustomData* block = provider->getCustomData(unit, key);
            provider->notifyClients(nullptr, block, (block->flags & CDFilled) ? 1 : 0, 0);
        }
    }
    // Resumed only while its parameter values are read and registered, then suspended again; the
    // graph's own resume starts it for playing.
    unit->resume();
    unit->setParameterGate(element.paramGate);
    EngineEventList values;
    unit->getParameterEvents(values);
    controllerValues.setFromEvents(values, 0);
    unit->registerParameters(parameterInfos, ownerContext);
    unit->suspend();
    insertElement(id, new ProcWrap(unit, ain, aout, name, 0.0));
}

// Takes ownership of the unit at once: on false it is gone, whether its channels, its initEx or
// its id was refused, so callers may use their pointer only after true.
bool GraphBase::addGenericUnit(int32_t id, const ElementInternal& element, const IOConfig& io, Processor* unit,
                               ControllerValueMap& controllerValues, const std::string& path)
{
    unit->setSettings(settings);
    if (!unit->setIOChannels(&io)) {
        logError("GraphBase::addGenericUnit returned false for ", path);
        delete unit;
        return false;
    }
    unit->setParameterOffset(element.paramOffset);
    if (unit->initEx(initMode) != 1) {
        logError("GraphBase::addGenericUnit init error ", path);
        delete unit;
        return false;
    }
    EngineEventList values;
    unit->getParameterEvents(values);
    controllerValues.setFromEvents(values, 0);
    return insertElement(id, new ProcWrap(unit, io.inputs, io.outputs, path, element.volume));
}

bool GraphBase::insertElement(int32_t id, ProcWrap* element)
{
    if (id > maxElementId)
        maxElementId = id;
    // emplace leaves an existing entry alone, so the newcomer is deleted. Returning here also
    // keeps its unit out of m_restUnits, which would otherwise point to a destroyed object.
    if (!elements.emplace(id, element).second) {
        delete element;
        return false;
    }
    // One delay line keeps resting() false for the whole graph, so the unit of such an element
    // need not be listed. Units that always rest are left out to shorten the per-block check.
    if (element->delayLine)
        m_holdsDelayLine = true;
    else if (element->processor && !element->processor->alwaysResting())
        m_restUnits.push_back(element->processor);
    return true;
}

bool GraphBase::reaches(const ProcWrap* from, const ProcWrap* target) const
{
    // Walks upstream from `from`: true when `target` already feeds it.
    std::vector<const ProcWrap*> stack{from};
    // Each wrap is expanded once, however many paths lead to it, which also guarantees that the
    // walk ends.
    std::set<const ProcWrap*> seen;
    while (!stack.empty()) {
        const ProcWrap* at = stack.back();
        stack.pop_back();
        if (at == target)
            return true;
        if (!seen.insert(at).second)
            continue;
        for (const GraphLink& link : at->links)
            stack.push_back(link.source);
    }
    return false;
}

// Links that can't be made are logged and skipped one by one. An accepted link is stored at once,
// so the next cycle check sees it, and list order decides which link of a loop is dropped: of 1 ->
// 2, 2 -> 3 and 3 -> 1, the last is refused.
void GraphBase::buildLinks(const std::vector<ProgramLink>& links)
{
    for (const ProgramLink& link : links) {
        const auto sourceId = static_cast<int32_t>(link.source);
        const auto destinationId = static_cast<int32_t>(link.destination);
        auto s = elements.find(sourceId);
        auto d = elements.find(destinationId);
        if (d == elements.end()) {
            if (s == elements.end())
                logError("source ", sourceId, " not found!");
            else
                logError("dest ", destinationId, " not found!");
            continue;
        }
        if (s == elements.end()) {
            logError("source ", sourceId, " not found!");
            continue;
        }
        ProcWrap* source = s->second;
        ProcWrap* destination = d->second;
        if (source == destination) {
            logError("self feedback on Element:", sourceId);
            continue;
        }
        const char sk = pinKind(link.sourcePin);
        const char dk = pinKind(link.destinationPin);
        GraphLink made;
        if (sk == 'a' && dk == 'a') {
            made.kind = 1;
        } else if (sk == 'm' && dk == 'm') {
            made.kind = 0;
        } else {
            logError("bad link type s:", sk, " d:", dk);
            continue;
        }
        made.source = source;
        made.sourcePin = pinNumber(link.sourcePin);
        made.destinationPin = pinNumber(link.destinationPin);
        // Pins count from 0, so 2 outputs offer a0 and a1. The destination pin indexes
        // `connected`, which has kMaxPins entries, and insertElement itself doesn't limit a wrap's
        // inputs.
        if (made.kind == 1) {
            if (made.sourcePin >= source->outputs) {
                logError("GraphBase::buildLinks source pin a", made.sourcePin, " of element ", sourceId,
                         " beyond its ", unsigned(source->outputs), " outputs");
                continue;
            }
            if (made.destinationPin >= std::min<uint32_t>(destination->inputs, kMaxPins)) {
                logError("GraphBase::buildLinks destination pin a", made.destinationPin, " of element ",
                         destinationId, " beyond its ", unsigned(destination->inputs), " inputs");
                continue;
            }
        }
        // The new link makes the destination feed the source's successors: if it already feeds the
        // source itself, a pull would run in a circle.
        if (reaches(source, destination)) {
            logError("GraphBase::buildLinks link ", sourceId, " -> ", destinationId, " closes a cycle");
            continue;
        }
        made.source = source;
        if (made.kind == 1)
            destination->connected[made.destinationPin] = true;
        destination->links.push_back(made);
    }
}

void GraphBase::applyElementModes(const EngineEventList& events)
{
    if (modeBase == -1)
        return;
    for (const EngineEvent& e : events) {
        if (e.type != EngineEvent::Controller)
            continue;
        const int64_t n = e.number;
        // The 64-bit sum can't overflow, and inside the range the difference fits the int32 key.
        // With modeBase 1000 and maxElementId 5, controllers 1000 to 1005 pass; ids without an
        // element drop out at the lookup.
        if (n < modeBase || n > static_cast<int64_t>(modeBase) + maxElementId)
            continue;
        auto it = elements.find(static_cast<int32_t>(n - modeBase));
        if (it == elements.end() || !it->second->processor)
            continue;
        // Truncated toward zero; values no mode can hold are ignored rather than converted.
        if (!(e.value > -2147483648.0f && e.value < 2147483648.0f))
            continue;
        // NaN fails the comparisons above and never gets here; 2.9 becomes mode 2 and -0.5 mode 0.
        it->second->setMode(static_cast<int32_t>(e.value));
    }
}

void GraphBase::dispatchEvents(const EngineEventList& events)
{
    // Shows the same list to each unit directly, without following links, in a call of zero
    // frames. What the units emit is discarded, and mode changes are applied last.
    for (auto& [id, element] : elements) {
        if (!element->processor)
            continue;
        m_scratch.clear();
        element->processor->process(events, m_scratch, kNoChannels, 0, nullptr);
    }
    m_scratch.clear();
    applyElementModes(events);
}

uint32_t GraphBase::process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                            const HostTimeInfo* transport)
{
    // Element buffers hold the padded block size; never run past them.
    const int limit = settings ? static_cast<int>(settings->paddedBlockSize) : 0;
    if (frames > limit)
        frames = limit;
    if (frames < 0)
        frames = 0;
    if (modeBase != -1)
        applyElementModes(in);
    // Must be in place before the pull below, during which the input element reads both pointers.
    if (input) {
        input->setEventSource(&in);
        input->setAudioSource(audio);
    }
    if (!output)
        return 0;
    PinTable pins;
    // Raised once per pull, so one block carries one number and the next block a different one.
    const int32_t stamp = blockStamp++;
    const uint32_t flags = output->process(pins, frames, stamp, transport);
    if (pins.events && pins.events != &out)
        out.assign(pins.events->begin(), pins.events->end());
    // This copy has to follow the pull: audio is also the input element's source, and writing it
    // earlier would destroy what is still to be read. Only the first two channels are returned.
    if (audio && frames > 0) {
        for (int c = 0; c < 2; ++c)
            if (pins.audio[c] && audio[c])
                std::memcpy(audio[c], pins.audio[c], static_cast<size_t>(frames) * sizeof(float));
    }
    return flags;
}

// A graph without an output never reports rest. The answer relies on elements having entered
// through insertElement; one put straight into the map would not be asked.
bool GraphBase::resting() const
{
    // An element without a unit only passes events on. The units are asked from a list
    // of their own: a resting engine asks every block, and the map's nodes and
    // elements would be that many more cold reads.
    if (!output || m_holdsDelayLine)
        return false;
    for (const Processor* unit : m_restUnits)
        if (!unit->resting())
            return false;
    return true;
}

void GraphBase::getLatency(uint64_t& latency, uint64_t& maxLatency)
{
    latency = 0;
    maxLatency = 0;
    for (auto& [id, element] : elements) {
        if (!element->processor)
            continue;
        uint64_t l = 0, m = 0;
        element->processor->getLatency(l, m);
        latency += l;
        maxLatency += m;
    }
}

void GraphBase::setSettings(const EngineSettings* newSettings)
{
    settings = newSettings;
    for (auto& [id, element] : elements)
        element->setSettings(settings);
}

void GraphBase::resume()
{
    for (auto& [id, element] : elements)
        element->resume();
}

void GraphBase::suspend()
{
    for (auto& [id, element] : elements)
        element->suspend();
}

void GraphBase::onCustomData(const CustomDataKey& key, uint32_t kind, int32_t argument)
{
    for (auto& [id, element] : elements)
        if (element->processor && element->name == key.name)
            element->processor->onCustomData(key, kind, argument);
}

// A prefix match: the target name must begin with the element's name, so target "Gate 2" finds
// element "Gate", while target "Gat" does not.
bool GraphBase::hasTargetUnit(const std::string& targetName) const
{
    // The same match as applyPreset's.
    for (const auto& [id, element] : elements)
        if (element->processor && targetName.compare(0, element->name.size(), element->name) == 0)
            return true;
    return false;
}

bool GraphBase::getParameterRange(const std::string& elementName, uint16_t& first, uint16_t& last)
{
    for (auto& [id, element] : elements) {
        if (!element->processor || element->name != elementName)
            continue;
        EngineEventList values;
        element->processor->getParameterEvents(values);
        first = element->processor->getParameterOffset();
        last = static_cast<uint16_t>(first + values.size());
        return true;
    }
    return false;
}

void GraphBase::applyPreset(CustomDataProvider* provider, const Preset& preset, EngineEventList& out)
{
    // A target goes to the first matching element in id order. Its custom data reaches the
    // provider even without a match, which the last argument then marks; parameter values need a
    // unit and are skipped.
    for (const auto& [targetName, target] : preset.targets) {
        ProcWrap* found = nullptr;
        for (auto& [id, element] : elements) {
            if (element->processor && targetName.compare(0, element->name.size(), element->name) == 0) {
                found = element;
                break;
            }
        }
        for (size_t i = 0; provider; ++i) {
            const CustomData* block = nullptr;
            CustomDataKey address;
            if (!target.getCustomData(i, block, address))
                break;
            provider->setCustomData(block, address, found == nullptr);
        }
        if (!found)
            continue;
        // Custom data without values leaves the parameters alone; going on with paramBehaviour 0
        // would send the unit its own parameter events again.
        if (!target.customData.empty() && target.values.empty())
            continue;

        Processor* unit = found->processor;
        EngineEventList list;
        // Behaviour 0 starts from the unit's own parameter events and adds the preset's values to
        // them; otherwise only the preset's values are sent.
        if (target.paramBehaviour == 0)
            unit->getParameterEvents(list);
        uint16_t c = 0;
        if (auto* plugin = dynamic_cast<ProcessorPlugin*>(unit))
            c = plugin->parameterGate() ? plugin->lowestParameter() : plugin->getParameterOffset();
        const uint16_t d = preset.firstParameter;
        const uint16_t e = preset.lastParameter;
        // The window applies only if first isn't 0 and last isn't 0xFFFF. With c = 100, first 5
        // and last 9, the unit's own events from 105 to 109 are kept, and the preset's values are
        // based at 105 instead of 100.
        if (d != 0 && e != 0xFFFF) {
            const auto low = static_cast<uint16_t>(c + d);
            const auto high = static_cast<uint16_t>(c + e);
            EngineEventList kept;
            for (const EngineEvent& ev : list) {
                const auto n = static_cast<uint16_t>(ev.number);
                if (n >= low && n <= high)
                    kept.push_back(ev);
            }
            list.swap(kept);
            target.values.appendEvents(list, static_cast<uint16_t>(c + d));
        } else {
            target.values.appendEvents(list, c);
        }
        // Zero frames: the unit receives the parameters without rendering. If out is still empty
        // afterwards, the sent list takes its place, so the caller learns the applied values.
        unit->process(list, out, nullptr, 0, nullptr);
        if (out.empty())
            out = list;
    }
}

} // namespace tessiv::Vexa
