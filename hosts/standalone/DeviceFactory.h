// The device factories: each device the device manager lists gets a generated
// factory name ("AudioDuplex_0", "MidiInput_2" …) beside the manager's own name,
// and device objects are created by table position, factory name or device name.
// The registry, tessiv::Factory, knows which factory owns which factory name.
//
// Everything runs on the thread that sends the engine requests; nothing locks.
// Created devices belong to the caller; the device manager's record points to them.
#pragma once

#include <TVK/Singleton.h>

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace tessiv {

class Instance;
class Module;

// Ordered and compared by factory name alone, byte-wise: AudioDuplex_10 comes
// before AudioDuplex_2.
struct DeviceName {
    std::string factoryName;
    std::string deviceName;

    bool operator<(const DeviceName& other) const { return factoryName < other.factoryName; }
    bool operator==(const DeviceName& other) const { return factoryName == other.factoryName; }
};

class InstantiationException : public std::exception {
public:
    explicit InstantiationException(const std::string& text) : m_text(text) {}
    InstantiationException(const InstantiationException&) = default;
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

class BaseFactory {
public:
    virtual ~BaseFactory() = default;
    // In factory-name order.
    virtual std::vector<DeviceName> getDeviceNames() = 0;
    virtual Module* createDevice(Instance* context, const std::string& factoryName) = 0;
    virtual Module* createDeviceByDeviceName(Instance* context, const std::string& deviceName);
    virtual void clear() = 0;
};

class AudioDeviceFactory : public BaseFactory {
public:
    AudioDeviceFactory();

    // Names every available, valid record usable for output; names found again
    // keep their entry and take the new index.
    void nameDevices();
    // Null when the index has no name or its record is taken. Throws
    // InstantiationException when the device manager refuses the allocation.
    Module* createDeviceAt(Instance* context, int32_t index);
    Module* createDevice(Instance* context, const std::string& factoryName) override;
    Module* createDeviceByDeviceName(Instance* context, const std::string& deviceName) override;
    // Duplex devices first, then inputs, then outputs, each in factory-name order.
    void listDevices(std::vector<int32_t>& indices);
    std::vector<DeviceName> getDeviceNames() override;
    void clear() override { devices.clear(); }

private:
    template <typename Match>
    Module* create(Instance* context, Match match);

    std::map<DeviceName, int32_t> devices; // → audio device table index
};

class MIDIDeviceFactory : public BaseFactory, public Singleton<MIDIDeviceFactory> {
public:
    // Names every present MIDI record of the device manager.
    MIDIDeviceFactory();

    // Null when the id has no name or its record already has a module.
    Module* createDeviceAt(Instance* context, int32_t portId);
    Module* createDevice(Instance* context, const std::string& factoryName) override;
    Module* createDeviceByDeviceName(Instance* context, const std::string& deviceName) override;
    // Direction 0 inputs, 1 outputs, 2 all (outputs first, by name order).
    void listDevices(std::vector<int32_t>& portIds, int32_t direction);
    // A port added after construction; its number continues the counters.
    void addDevice(int32_t portId);
    void removeDevice(int32_t portId);
    std::vector<DeviceName> getDeviceNames() override;
    // The counters stay, so a name is never given twice.
    void clear() override { devices.clear(); }

private:
    // outputPrefix differs between construction and addDevice; both only order the lists.
    void name(int32_t portId, const char* outputPrefix);
    template <typename Match>
    Module* create(Instance* context, Match match);

    std::map<DeviceName, int32_t> devices; // → PortMidi device id
    int32_t inputCount = 0;
    int32_t outputCount = 0;
    int32_t virtualCount = 0;
};

class Factory : public Singleton<Factory> {
public:
    // Builds the audio device factory and the MIDI device factory singleton and
    // registers both.
    Factory();
    // Clears the maps, destroys the MIDI device factory, deletes the audio one.
    virtual ~Factory();

    AudioDeviceFactory* getAudioDeviceFactory() const { return audioFactory; }
    // A factory name registered before is taken over by the later factory.
    void registerFactory(BaseFactory* factory);
    void refreshFactory(BaseFactory* factory);
    // Unregisters, clears and deletes the factory.
    void removeFactory(BaseFactory* factory);
    std::vector<DeviceName> getDeviceNames() const;
    bool findDevice(const std::string& factoryName, DeviceName& out) const;
    Module* createDevice(Instance* context, const std::string& factoryName);
    Module* createDeviceByDeviceName(Instance* context, const std::string& deviceName);

private:
    void unregister(BaseFactory* factory);

    std::map<DeviceName, BaseFactory*> factoryOfDevice;
    std::map<std::string, DeviceName> deviceByFactoryName;
    AudioDeviceFactory* audioFactory = nullptr;
};

} // namespace tessiv
