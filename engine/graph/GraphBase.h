// A program's elements and links as a network of units, rendered block by block
// by pulling from the "*Output" element. A graph is itself a Processor: an effect
// slot holds one as its whole program, and the instrument graph derives from it.
//
// Building is tolerant: every element or link that fails is logged, described in
// the error text where the user should see it, and left out; the rest still plays.
#pragma once

#include "InputProcessor.h"
#include "ProcWrap.h"
#include "Processor.h"

#include <map>
#include <string>
#include <vector>

namespace tessiv::Vexa {

class ElementInternal;
class ProgramInternal;
struct ProgramLink;

class GraphBase : public Processor {
public:
    GraphBase(const SlotParameterRef& owner, int initMode);
    ~GraphBase() override;
    GraphBase(const GraphBase&) = delete;
    GraphBase& operator=(const GraphBase&) = delete;

    void getParameterEvents(EngineEventList&) override {}
    int initEx(int mode) override;
    bool setIOChannels(const IOConfig*) override { return true; }
    bool getIOChannels(IOConfig*) override { return false; }
    bool getParameterRange(const std::string& elementName, uint16_t& first, uint16_t& last) override;
    bool hasTargetUnit(const std::string& targetName) const override;
    void applyPreset(CustomDataProvider* provider, const Preset& preset, EngineEventList& out) override;
    uint32_t process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                     const HostTimeInfo* transport) override;
    // Every element's unit rests, with no delay line holding sound.
    bool resting() const override;
    void getLatency(uint64_t& latency, uint64_t& maxLatency) override;
    void setSettings(const EngineSettings* settings) override;
    void resume() override;
    void suspend() override;
    void onCustomData(const CustomDataKey& key, uint32_t kind, int32_t argument) override;

    // Builds the graph from a program; false for a program without elements.
    // Initial parameter values go into controllerValues; user-facing problems are
    // appended to errorText.
    bool setProgramData(const ProgramInternal& program, int32_t bankId, const EngineSettings* settings,
                        CustomDataProvider* provider, ControllerValueMap& controllerValues, std::string& errorText);
    void addElement(int32_t id, const ElementInternal& element, CustomDataProvider* provider,
                    ControllerValueMap& controllerValues, std::map<uint16_t, ParameterInfo>& parameterInfos,
                    std::string& errorText);
    // Sets up a built-in unit and inserts its element; a unit that refuses its
    // channels or fails initEx is destroyed and false returned.
    bool addGenericUnit(int32_t id, const ElementInternal& element, const IOConfig& io, Processor* unit,
                        ControllerValueMap& controllerValues, const std::string& path);
    // An id already present keeps its element: the new one is destroyed and false returned.
    bool insertElement(int32_t id, ProcWrap* element);
    void buildLinks(const std::vector<ProgramLink>& links);
    bool hasOutput() const { return output != nullptr; }
    void applyElementModes(const EngineEventList& events);
    void dispatchEvents(const EngineEventList& events);

    InputProcessor* input = nullptr;
    int32_t maxElementId = -1;
    ProcWrap* output = nullptr;
    int32_t modeBase = -1;
    int32_t blockStamp = 0;
    int32_t initMode = 0;
    const EngineSettings* settings = nullptr;
    std::map<int32_t, ProcWrap*> elements;
    SlotParameterRef ownerContext;

private:
    bool reaches(const ProcWrap* from, const ProcWrap* target) const;

    EngineEventList m_scratch;
    // What resting() asks, kept by insertElement: the elements' units that may stop
    // resting, and whether any element delays its sound.
    std::vector<const Processor*> m_restUnits;
    bool m_holdsDelayLine = false;
};

} // namespace tessiv::Vexa
