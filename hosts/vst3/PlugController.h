// The VST3 edit controller ("Component Controller Class").
//
// It owns no engine: it borrows the processor's client through the token that
// "CastineHandle" carries, resolved on every use, so a processor released first
// leaves it answering defaults. From the engine's parameter descriptors it builds
// the parameter list once (engine ids 0-127, bypass 9000, MIDI proxies 10000-12079),
// folds name prefixes into titles or units, answers note expressions, units and
// program lists, and turns the engine's requests into host notifications.
//
// Threads: the host calls everything on its UI thread. The engine calls
// hostCallback on the thread of the engine call that raised the request: UI
// requests on the UI thread, value changes of origin 1 on the audio thread. The
// latter only fill a lock-free per-parameter slot that the next UI-thread call
// applies; the host hears of them with one restartComponent(kParamValuesChanged)
// at the next engine request or editor timer tick, never from the audio thread.
// Program loads are compared with what the host was told and restart it the same
// way (kParamTitlesChanged too when a title changed).
//
// Files: PlugController.cpp (connection, requests, note expressions, units),
// PlugControllerParams.cpp (the parameter list).
#pragma once

#include "HolderRegistry.h"
#include "Vst3Product.h"

#include <pluginterfaces/vst/ivstmidicontrollers.h>
#include <pluginterfaces/vst/ivstnoteexpression.h>
#include <pluginterfaces/vst/ivstphysicalui.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <public.sdk/source/vst/vsteditcontroller.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

struct ParameterInfo;

namespace vst3module {

class CastineVST3Editor;

class PlugController : public Steinberg::Vst::EditController,
                       public Steinberg::Vst::IMidiMapping,
                       public Steinberg::Vst::INoteExpressionController,
                       public Steinberg::Vst::INoteExpressionPhysicalUIMapping,
                       public Steinberg::Vst::IUnitInfo {
public:
    PlugController();
    ~PlugController() override;

    static Steinberg::FUnknown* createInstance(void*);
    static int32_t hostCallback(uint32_t code, const void* p, void* q, int32_t c, int32_t d, int32_t e, float f,
                                void* context);

    // IPluginBase, IConnectionPoint
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

    // IEditController
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* state) override;
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 index,
                                                   Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

    // IMidiMapping
    Steinberg::tresult PLUGIN_API getMidiControllerAssignment(Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                              Steinberg::Vst::CtrlNumber midiControllerNumber,
                                                              Steinberg::Vst::ParamID& id) override;
    // INoteExpressionPhysicalUIMapping
    Steinberg::tresult PLUGIN_API getPhysicalUIMapping(Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                       Steinberg::Vst::PhysicalUIMapList& list) override;
    // INoteExpressionController
    Steinberg::int32 PLUGIN_API getNoteExpressionCount(Steinberg::int32 busIndex, Steinberg::int16 channel) override;
    Steinberg::tresult PLUGIN_API getNoteExpressionInfo(Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                        Steinberg::int32 noteExpressionIndex,
                                                        Steinberg::Vst::NoteExpressionTypeInfo& info) override;
    Steinberg::tresult PLUGIN_API getNoteExpressionStringByValue(Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                                 Steinberg::Vst::NoteExpressionTypeID id,
                                                                 Steinberg::Vst::NoteExpressionValue valueNormalized,
                                                                 Steinberg::Vst::String128 string) override;
    Steinberg::tresult PLUGIN_API getNoteExpressionValueByString(Steinberg::int32 busIndex, Steinberg::int16 channel,
                                                                 Steinberg::Vst::NoteExpressionTypeID id,
                                                                 const Steinberg::Vst::TChar* string,
                                                                 Steinberg::Vst::NoteExpressionValue& valueNormalized) override;
    // IUnitInfo
    Steinberg::int32 PLUGIN_API getUnitCount() override;
    Steinberg::tresult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex, Steinberg::Vst::UnitInfo& info) override;
    Steinberg::int32 PLUGIN_API getProgramListCount() override;
    Steinberg::tresult PLUGIN_API getProgramListInfo(Steinberg::int32 listIndex,
                                                     Steinberg::Vst::ProgramListInfo& info) override;
    Steinberg::tresult PLUGIN_API getProgramName(Steinberg::Vst::ProgramListID listId, Steinberg::int32 programIndex,
                                                 Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API getProgramInfo(Steinberg::Vst::ProgramListID, Steinberg::int32, Steinberg::Vst::CString,
                                                 Steinberg::Vst::String128) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API hasProgramPitchNames(Steinberg::Vst::ProgramListID, Steinberg::int32) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API getProgramPitchName(Steinberg::Vst::ProgramListID, Steinberg::int32, Steinberg::int16,
                                                      Steinberg::Vst::String128) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::Vst::UnitID PLUGIN_API getSelectedUnit() override { return Steinberg::Vst::kRootUnitId; }
    Steinberg::tresult PLUGIN_API selectUnit(Steinberg::Vst::UnitID unitId) override
    {
        return unitId == Steinberg::Vst::kRootUnitId ? Steinberg::kResultOk : Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API getUnitByBus(Steinberg::Vst::MediaType, Steinberg::Vst::BusDirection, Steinberg::int32,
                                               Steinberg::int32, Steinberg::Vst::UnitID&) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API setUnitProgramData(Steinberg::int32, Steinberg::int32, Steinberg::IBStream*) override
    {
        return Steinberg::kResultFalse;
    }

    // Tells the host with a restart when values that arrived from the audio thread
    // changed what it was told; never from within a host's own query. [UI thread]
    void tellUntoldValues();
    // The view tells the controller it is going away. [UI thread]
    void editorDestroyed(Steinberg::Vst::EditorView* editor) override;
    // The holder of the token received, or null when none or gone. [UI thread]
    HolderRef holder() const { return resolveHolder(m_token); }

    OBJ_METHODS(PlugController, EditController)
    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::Vst::IMidiMapping)
        DEF_INTERFACE(Steinberg::Vst::INoteExpressionController)
        DEF_INTERFACE(Steinberg::Vst::INoteExpressionPhysicalUIMapping)
        DEF_INTERFACE(Steinberg::Vst::IUnitInfo)
    END_DEFINE_INTERFACES(EditController)
    REFCOUNT_METHODS(EditController)

private:
    // Registers the engine callback once a client is known; builds the list
    // when asked to. [UI thread]
    void attachHolder(bool buildNow);
    void buildParameters(tessiv::VEXAWrapper* client);
    // True when a value moved; titles tells whether a title changed.
    bool refreshParameters(tessiv::VEXAWrapper* client, bool& titles);
    void addEngineParameter(uint32_t index, const ParameterInfo& info);
    std::string flatTitle(const char* name) const;
    Steinberg::Vst::UnitID unitFor(const char* name, std::string& title);
    // True when the title was another.
    bool setTitle(Steinberg::Vst::Parameter* parameter, const std::string& title);
    // True when the engine gave a ranged parameter another range (or step count).
    static bool setRange(Steinberg::Vst::Parameter* parameter, const ::ParameterInfo& info);
    void removeCallback();

    // Engine requests. [UI thread, except value changes of origin 1]
    void onValueChanged(const ParameterInfo* info, int32_t c, int32_t id, int32_t origin, float value);
    void onEditBegin(int32_t id);
    void onEditEnd(int32_t id);
    void closeGesture(bool tellHost);
    void onProgramsChanged();
    void applyPendingValues();

    uint64_t m_token = 0;
    CastineVST3Editor* m_editor = nullptr;
    std::string m_hostName;
    bool m_callbackRegistered = false;
    bool m_parametersBuilt = false;
    bool m_unitsMode = false;
    bool m_countAnswered = false; // the host has read a count before the list was built
    double m_bypassValue = 0.0; // from the last component state
    int32_t m_editParamId = -1;
    float m_editValue = 0.0f;

    std::map<std::pair<std::string, std::string>, Steinberg::Vst::UnitID> m_unitRegistry;
    std::map<Steinberg::Vst::UnitID, Steinberg::Vst::UnitInfo> m_unitList;
    std::map<uint32_t, Steinberg::Vst::UnitID> m_parameterUnits;

    // Values of origin 1, waiting for the UI thread: float bits and a flag each.
    std::atomic<uint32_t> m_pendingBits[kParameterCount];
    std::atomic<bool> m_pendingSet[kParameterCount];
    std::atomic<bool> m_anyPending{false};
    bool m_valuesUntold = false;
};

// The engine's name prefixes and the long names they stand for, ascending.
const std::map<std::string, std::string>& prefixTable();

} // namespace vst3module
