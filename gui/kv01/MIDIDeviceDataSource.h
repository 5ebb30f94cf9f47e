// The editor's MIDI device lists as the device menus see them, and the menus' side of
// the conversation. Device ids are the factory's device numbers; -1 is none.
#pragma once

#include <TVK/MIDIDevice.h>

#include <cstdint>
#include <string>

class MIDIDeviceDataSourceListener {
public:
    // Two notices about the device lists; the menus ignore them.
    virtual void onFactoryEvent0() {}
    virtual void onFactoryEvent1() {}
    virtual void inputDeviceError() = 0;
    virtual void outputDeviceError() = 0;
    virtual void inputDeviceSelected(std::int64_t id, const std::string& name) = 0;
    virtual void outputDeviceSelected(std::int64_t id, const std::string& name) = 0;
    virtual void dataSourceDeleted() = 0;
    virtual ~MIDIDeviceDataSourceListener() = default;
};

class MIDIDeviceDataSource {
public:
    virtual const tessiv::MIDIDevice::DeviceList& getMIDIInputs() = 0;
    virtual const tessiv::MIDIDevice::DeviceList& getMIDIOutputs() = 0;
    // True when the device opened; then every other listener hears of it.
    virtual bool openMIDIInput(std::int64_t id, const std::string& name, MIDIDeviceDataSourceListener* sender) = 0;
    virtual bool openMIDIOutput(std::int64_t id, const std::string& name, MIDIDeviceDataSourceListener* sender) = 0;
    virtual bool rescanMIDIInputs() = 0;
    virtual bool rescanMIDIOutputs() = 0;
    virtual bool closeMIDIInput(MIDIDeviceDataSourceListener* sender) = 0;
    virtual bool closeMIDIOutput(MIDIDeviceDataSourceListener* sender) = 0;
    virtual void addMIDIDeviceListener(MIDIDeviceDataSourceListener* listener) = 0;
    virtual void removeMIDIDeviceListener(MIDIDeviceDataSourceListener* listener) = 0;
    virtual ~MIDIDeviceDataSource() = default;
};
