/*
 * Gives the manager's devices generated names and builds their modules on request. Both device
 * factories map a name pair to a table index or port id; their create methods differ only in how
 * they pick an entry, then fetch the manager's record anew, build the module and hand it to the
 * manager. The registry keeps its own copy of the names, taken at registration, so it sees a
 * factory's changed names only after refreshFactory. A refused audio allocation throws, whereas a
 * MIDI port that already has a module gives null.
 */
#include "DeviceFactory.h"

#include "AudioDevice.h"
#include "DeviceManager.h"
#include "MIDIDeviceModule.h"

#include <TVK/Log.h>

#include <algorithm>

namespace tessiv {

namespace {

std::vector<DeviceName> keysOf(const std::map<DeviceName, int32_t>& devices)
{
    std::vector<DeviceName> names;
    names.reserve(devices.size());
    for (const auto& [name, id] : devices)
        names.push_back(name);
    return names;
}

// A name found again keeps its entry (and device name) and takes the new id.
void enter(std::map<DeviceName, int32_t>& devices, const std::string& factoryName, const std::string& deviceName,
           int32_t id)
{
    // try_emplace either inserts the pair or finds the entry with that factory name; in both cases
    // the id is then written through the returned iterator.
    devices.try_emplace(DeviceName{factoryName, deviceName}).first->second = id;
}

} // namespace

// A factory that does not override this finds nothing by device name.
Module* BaseFactory::createDeviceByDeviceName(Instance*, const std::string&) { return nullptr; }

// --- audio ------------------------------------------------------------------------------

AudioDeviceFactory::AudioDeviceFactory() { nameDevices(); }

void AudioDeviceFactory::nameDevices()
{
    DeviceManager* manager = DeviceManager::instance();
    const int32_t count = manager->getAudioDeviceCount();
    // Numbers run per kind from 0 on each call, and skipped records use none up: usable records of
    // kinds 2, 1 and 2 become AudioDuplex_0, AudioOutput_0 and AudioDuplex_1. Devices in an
    // unchanged order therefore get the same names again.
    int32_t counters[3] = {0, 0, 0};
    static const char* const kPrefixes[3] = {"AudioInput_", "AudioOutput_", "AudioDuplex_"};
    for (int32_t i = 0; i < count; ++i) {
        const AudioDeviceRecord* record = manager->getAudioDeviceRecord(i);
        if (record == nullptr || !record->available || !record->valid || !record->usableForOutput)
            continue;
        std::string factoryName;
        if (record->kind >= 0 && record->kind <= 2)
            factoryName = kPrefixes[record->kind] + std::to_string(counters[record->kind]++);
        enter(devices, factoryName, record->name, i);
    }
}

// Shared by the three create methods. The first match in factory-name order wins, which decides
// between two devices with the same device name.
template <typename Match>
Module* AudioDeviceFactory::create(Instance* context, Match match)
{
    const auto it = std::find_if(devices.begin(), devices.end(), match);
    if (it == devices.end())
        return nullptr;
    const int32_t index = it->second;
    DeviceManager* manager = DeviceManager::instance();
    // Looked up again because the record may have changed since the names were given.
    const AudioDeviceRecord* record = manager->getAudioDeviceRecord(index);
    if (record == nullptr || !record->available)
        return nullptr;
    // The allocation comes before the module is built, so a refusal throws with nothing to clean
    // up.
    if (!manager->allocateAudioDevice(context, index))
        throw InstantiationException("Only one audio device at the same time");
    auto* device = new AudioDevice(index, record->maxInputs, record->maxOutputs, record->kind);
    device->setContext(context);
    manager->setAudioDevice(index, device);
    return device;
}

Module* AudioDeviceFactory::createDeviceAt(Instance* context, int32_t index)
{
    return create(context, [&](const auto& entry) { return entry.second == index; });
}

Module* AudioDeviceFactory::createDevice(Instance* context, const std::string& factoryName)
{
    return create(context, [&](const auto& entry) { return entry.first.factoryName == factoryName; });
}

Module* AudioDeviceFactory::createDeviceByDeviceName(Instance* context, const std::string& deviceName)
{
    return create(context, [&](const auto& entry) { return entry.first.deviceName == deviceName; });
}

void AudioDeviceFactory::listDevices(std::vector<int32_t>& indices)
{
    DeviceManager* manager = DeviceManager::instance();
    if (manager->hasDeviceCountChanged()) {
        // The order matters: nameDevices reads the table that the rescan renews, and the registry
        // then copies the names that nameDevices entered.
        manager->rescanDevices();
        nameDevices();
        // Never builds a registry from inside one of its factories.
        if (Factory* registry = Factory::existing())
            registry->refreshFactory(this);
    }
    // "AudioDuplex_" < "AudioInput_" < "AudioOutput_": name order is the list order.
    for (const auto& [name, index] : devices)
        indices.push_back(index);
}

std::vector<DeviceName> AudioDeviceFactory::getDeviceNames() { return keysOf(devices); }

// --- MIDI -------------------------------------------------------------------------------

MIDIDeviceFactory::MIDIDeviceFactory()
{
    // Only the port id is used from these records, as name fetches the record again for itself.
    std::vector<MIDIDeviceRecord*> records;
    DeviceManager::instance()->listMidiDevices(records);
    for (const MIDIDeviceRecord* record : records)
        name(record->portId, "MIDIOuput_");
}

void MIDIDeviceFactory::name(int32_t portId, const char* outputPrefix)
{
    const MIDIDeviceRecord* record = DeviceManager::instance()->findMidiDevice(portId);
    if (record == nullptr || !record->present)
        return;
    std::string factoryName;
    // Tested before the plain kinds, so a virtual port uses up no input or output number: an
    // input, a virtual output and another input become MidiInput_0, MidiVirtual_0 and MidiInput_1.
    if (record->interfaceName == "virtual" && (record->kind == 0 || record->kind == 1))
        factoryName = "MidiVirtual_" + std::to_string(virtualCount++);
    else if (record->kind == 0)
        factoryName = "MidiInput_" + std::to_string(inputCount++);
    else if (record->kind == 1)
        factoryName = outputPrefix + std::to_string(outputCount++);
    enter(devices, factoryName, record->name, record->portId);
}

void MIDIDeviceFactory::addDevice(int32_t portId) { name(portId, "MIDIOutput_"); }

void MIDIDeviceFactory::removeDevice(int32_t portId)
{
    // The counters are not turned back: with MidiInput_0 and MidiInput_1 named, removing the
    // second makes the next plain input MidiInput_2.
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [&](const auto& entry) { return entry.second == portId; });
    if (it != devices.end())
        devices.erase(it);
}

// Shared by the three create methods; the first match in factory-name order wins. A port in use is
// answered with null rather than an exception.
template <typename Match>
Module* MIDIDeviceFactory::create(Instance* context, Match match)
{
    const auto it = std::find_if(devices.begin(), devices.end(), match);
    if (it == devices.end())
        return nullptr;
    const int32_t portId = it->second;
    DeviceManager* manager = DeviceManager::instance();
    const MIDIDeviceRecord* record = manager->findMidiDevice(portId);
    // A second module would take the record's place in the block thread's poll.
    if (record == nullptr || !record->available || record->module != nullptr)
        return nullptr;
    auto* module = new MIDIDeviceModule(it->first.factoryName, portId, record->isInput, record->isOutput,
                                        record->kind, record->name);
    module->setContext(context);
    manager->setMidiDevice(portId, module);
    return module;
}

Module* MIDIDeviceFactory::createDeviceAt(Instance* context, int32_t portId)
{
    return create(context, [&](const auto& entry) { return entry.second == portId; });
}

Module* MIDIDeviceFactory::createDevice(Instance* context, const std::string& factoryName)
{
    return create(context, [&](const auto& entry) { return entry.first.factoryName == factoryName; });
}

Module* MIDIDeviceFactory::createDeviceByDeviceName(Instance* context, const std::string& deviceName)
{
    return create(context, [&](const auto& entry) { return entry.first.deviceName == deviceName; });
}

void MIDIDeviceFactory::listDevices(std::vector<int32_t>& portIds, int32_t direction)
{
    // An unknown direction leaves the list as it was. Directions 0 and 1 are compared with the
    // record's kind and not with the name, so virtual ports are listed under their direction too.
    if (direction < 0 || direction > 2)
        return;
    DeviceManager* manager = DeviceManager::instance();
    for (const auto& [name, portId] : devices) {
        if (direction == 2) {
            portIds.push_back(portId);
            continue;
        }
        const MIDIDeviceRecord* record = manager->findMidiDevice(portId);
        if (record != nullptr && record->kind == direction)
            portIds.push_back(portId);
    }
}

std::vector<DeviceName> MIDIDeviceFactory::getDeviceNames() { return keysOf(devices); }

// --- registry ---------------------------------------------------------------------------

Factory::Factory()
{
    logInfo("Factory init AudioDeviceFactory");
    audioFactory = new AudioDeviceFactory();
    registerFactory(audioFactory);
    logInfo("Factory init MIDIDeviceFactory");
    if (MIDIDeviceFactory* midi = MIDIDeviceFactory::instance())
        registerFactory(midi);
}

Factory::~Factory()
{
    // Both maps hold entries that refer to the factories, so they are emptied before the factories
    // are destroyed.
    factoryOfDevice.clear();
    deviceByFactoryName.clear();
    MIDIDeviceFactory::destroy();
    if (audioFactory != nullptr) {
        audioFactory->clear();
        delete audioFactory;
        audioFactory = nullptr;
    }
}

void Factory::registerFactory(BaseFactory* factory)
{
    if (factory == nullptr)
        return;
    for (const DeviceName& name : factory->getDeviceNames()) {
        deviceByFactoryName[name.factoryName] = name;
        // Erase first: assigning would keep the earlier pair's device name.
        factoryOfDevice.erase(name);
        factoryOfDevice.emplace(name, factory);
    }
}

void Factory::unregister(BaseFactory* factory)
{
    for (auto it = factoryOfDevice.begin(); it != factoryOfDevice.end();) {
        if (it->second == factory) {
            // This erase comes first because it reads the name out of the entry that the next line
            // destroys. Names a later factory has taken over have another owner and stay.
            deviceByFactoryName.erase(it->first.factoryName);
            it = factoryOfDevice.erase(it);
        } else {
            ++it;
        }
    }
}

void Factory::refreshFactory(BaseFactory* factory)
{
    // Registering alone would leave behind names that the factory no longer lists.
    unregister(factory);
    registerFactory(factory);
}

void Factory::removeFactory(BaseFactory* factory)
{
    if (factory == nullptr)
        return;
    // Taken out of the maps first, so that no name leads to the deleted factory.
    unregister(factory);
    factory->clear();
    // Keeps the destructor from deleting the audio factory a second time, and
    // getAudioDeviceFactory then returns null.
    if (factory == audioFactory)
        audioFactory = nullptr;
    delete factory;
}

std::vector<DeviceName> Factory::getDeviceNames() const
{
    std::vector<DeviceName> names;
    for (const auto& [name, factory] : factoryOfDevice)
        names.push_back(name);
    return names;
}

bool Factory::findDevice(const std::string& factoryName, DeviceName& out) const
{
    // On a miss, out is left untouched.
    const auto it = deviceByFactoryName.find(factoryName);
    if (it == deviceByFactoryName.end())
        return false;
    out = it->second;
    return true;
}

Module* Factory::createDevice(Instance* context, const std::string& factoryName)
{
    // The empty device name does no harm, since DeviceName is compared by factory name alone.
    const auto it = factoryOfDevice.find(DeviceName{factoryName, {}});
    return it == factoryOfDevice.end() ? nullptr : it->second->createDevice(context, factoryName);
}

Module* Factory::createDeviceByDeviceName(Instance* context, const std::string& deviceName)
{
    // The first entry in factory-name order decides, and its factory's answer is final even when
    // null. If AudioOutput_0 and MidiInput_0 share a device name, the request goes to the audio
    // factory.
    for (const auto& [name, factory] : factoryOfDevice)
        if (name.deviceName == deviceName)
            return factory->createDeviceByDeviceName(context, deviceName);
    return nullptr;
}

} // namespace tessiv
