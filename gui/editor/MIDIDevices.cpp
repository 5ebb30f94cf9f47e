#include "XMLGUIEditor.h"

#include <Model.h>

#include <TVK/MIDIDevice.h>

#include <algorithm>

using tessiv::MIDIDevice::DeviceList;
using tessiv::MIDIDevice::Factory;

namespace {

Factory& factory()
{
    // The engine makes the factory and lists the devices at start; an editor without
    // an engine does both itself.
    if (Factory* midi = Factory::existing())
        return *midi;
    Factory* midi = Factory::instance();
    midi->enumerateDevices();
    return *midi;
}

template <typename Call>
void tellOthers(const std::vector<MIDIDeviceDataSourceListener*>& listeners, MIDIDeviceDataSourceListener* sender,
                Call call)
{
    // A listener may go while it is told: walk a copy.
    const std::vector<MIDIDeviceDataSourceListener*> copy = listeners;
    for (MIDIDeviceDataSourceListener* listener : copy)
        if (listener != sender)
            call(listener);
}

// The factory's notices, bit k of the mask to operation k of every listener.
constexpr void (MIDIDeviceDataSourceListener::*kOperations[4])() = {
    &MIDIDeviceDataSourceListener::onFactoryEvent0, &MIDIDeviceDataSourceListener::onFactoryEvent1,
    &MIDIDeviceDataSourceListener::inputDeviceError, &MIDIDeviceDataSourceListener::outputDeviceError};

} // namespace

const DeviceList& XMLGUIEditor::getMIDIInputs() { return factory().inputDevices(); }

const DeviceList& XMLGUIEditor::getMIDIOutputs() { return factory().outputDevices(); }

// The input plays this editor's instance alone, through its engine; an editor without
// one (or whose model plays no device of its own) plays the service's single input.
tessiv::Vexa::Model* XMLGUIEditor::ownInputModel() const
{
    tessiv::Vexa::Model* model = engine();
    return model && model->playsOwnMIDIInput() ? model : nullptr;
}

bool XMLGUIEditor::openMIDIInput(int64_t id, const std::string& name, MIDIDeviceDataSourceListener* sender)
{
    tessiv::Vexa::Model* model = ownInputModel();
    // The input the host already reads for the instrument (a standalone's own service):
    // a second stream of ours would play each of its notes twice.
    if (id != -1 && id == m_hostInputId) {
        model ? model->chooseMIDIInput(-1) : factory().closeInput();
        tellOthers(m_midiDeviceListeners, sender, [&](auto* l) { l->inputDeviceSelected(id, name); });
        return true;
    }
    const bool opened = model ? model->chooseMIDIInput(id) : factory().openInput(id);
    if (opened)
        tellOthers(m_midiDeviceListeners, sender, [&](auto* l) { l->inputDeviceSelected(id, name); });
    return opened;
}

bool XMLGUIEditor::openMIDIOutput(int64_t id, const std::string& name, MIDIDeviceDataSourceListener* sender)
{
    const bool opened = factory().openOutput(id);
    if (opened)
        tellOthers(m_midiDeviceListeners, sender, [&](auto* l) { l->outputDeviceSelected(id, name); });
    return opened;
}

bool XMLGUIEditor::closeMIDIInput(MIDIDeviceDataSourceListener* sender)
{
    tessiv::Vexa::Model* model = ownInputModel();
    const bool closed = model ? model->chooseMIDIInput(-1) : factory().closeInput();
    if (closed)
        tellOthers(m_midiDeviceListeners, sender, [](auto* l) { l->inputDeviceSelected(-1, std::string()); });
    return closed;
}

bool XMLGUIEditor::closeMIDIOutput(MIDIDeviceDataSourceListener* sender)
{
    const bool closed = factory().closeOutput();
    if (closed)
        tellOthers(m_midiDeviceListeners, sender, [](auto* l) { l->outputDeviceSelected(-1, std::string()); });
    return closed;
}

// The factory rescans both lists whatever is asked.
bool XMLGUIEditor::rescanMIDIInputs() { return factory().rescanDevices(); }

bool XMLGUIEditor::rescanMIDIOutputs() { return factory().rescanDevices(); }

void XMLGUIEditor::addMIDIDeviceListener(MIDIDeviceDataSourceListener* listener)
{
    if (!listener || std::find(m_midiDeviceListeners.begin(), m_midiDeviceListeners.end(), listener) !=
                         m_midiDeviceListeners.end())
        return;
    m_midiDeviceListeners.push_back(listener);
    // A menu made now shows what plays this instance: the host's input, else its own.
    tessiv::Vexa::Model* model = ownInputModel();
    const int64_t own = model ? model->midiInput() : -1;
    if (m_hostInputId == -1 && own != -1)
        for (const auto& [name, id] : factory().inputDevices())
            if (id == own)
                listener->inputDeviceSelected(id, name);
}

void XMLGUIEditor::removeMIDIDeviceListener(MIDIDeviceDataSourceListener* listener)
{
    m_midiDeviceListeners.erase(std::remove(m_midiDeviceListeners.begin(), m_midiDeviceListeners.end(), listener),
                                m_midiDeviceListeners.end());
}

void XMLGUIEditor::listenToMIDIFactory()
{
    if (m_factoryListening)
        return;
    factory().addFactoryListener(this);
    m_factoryListening = true;
}

void XMLGUIEditor::relayHostInput()
{
    // The menus show what the instrument hears: a standalone host reads its inputs
    // through its own service, which this editor's factory never opened.
    Factory* midi = Factory::existing();
    if (!midi)
        return;
    int64_t id = -1;
    vktstring name;
    if (!midi->getHostOpenedInput(id, name)) {
        id = -1;
        name.clear();
    }
    if (id == m_hostInputId && name == m_hostInputName)
        return;
    m_hostInputId = id;
    m_hostInputName = name;
    tellOthers(m_midiDeviceListeners, nullptr, [&](auto* l) { l->inputDeviceSelected(id, name); });
}

void XMLGUIEditor::relayFactoryNotices()
{
    const uint32_t notices = m_factoryNotices.exchange(0u);
    if (notices == 0)
        return;
    for (uint32_t k = 0; k < 4; ++k)
        if (notices & (1u << k))
            tellOthers(m_midiDeviceListeners, nullptr, [&](auto* l) { (l->*kOperations[k])(); });
}
