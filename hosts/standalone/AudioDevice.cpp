// STAND-IN until T4
#include "AudioDevice.h"

#include "DeviceManager.h"

#include <TVK/Log.h>

namespace tessiv {

AudioDevice::AudioDevice(int32_t deviceId, int32_t inputs, int32_t outputs, int32_t kind)
    : m_deviceId(deviceId), m_kind(kind)
{
    audioInputs = static_cast<uint32_t>(inputs);
    audioOutputs = static_cast<uint32_t>(outputs);
    if (const AudioDeviceRecord* record = DeviceManager::instance()->getAudioDeviceRecord(deviceId)) {
        m_paInputDevice = record->paInputDevice;
        m_paOutputDevice = record->paOutputDevice;
        m_name = record->name;
    }
    logInfo(m_name, " id:", deviceId, " ins:", inputs, " outs:", outputs, " allocated!");
    logInfo(m_name, " ctor out");
}

AudioDevice::~AudioDevice()
{
    if (m_playing)
        onStop();
    // The manager may already be going away; it frees the records itself then.
    if (DeviceManager* manager = DeviceManager::existing())
        manager->releaseAudioDevice(getInstance(), m_deviceId);
}

Instance* AudioDevice::getInstance() const { return dynamic_cast<Instance*>(context); }

void AudioDevice::acquire()
{
    DeviceManager* manager = DeviceManager::instance();
    manager->acquireAudioDevice(m_deviceId);
    logInfo(m_name, " is now acquired");
    if (manager->isPlaying(getInstance(), false))
        onPlay();
    else
        m_playing = false;
}

void AudioDevice::release()
{
    DeviceManager::instance()->releaseAudioDevice(getInstance(), m_deviceId);
    logInfo(m_name, " is now released");
    if (m_playing)
        onStop();
}

bool AudioDevice::onPlay()
{
    logInfo(m_name, ", has received Play command...");
    m_playing = true;
    return true;
}

bool AudioDevice::onStop()
{
    logInfo(m_name, " has Stopped!");
    m_playing = false;
    return true;
}

} // namespace tessiv
