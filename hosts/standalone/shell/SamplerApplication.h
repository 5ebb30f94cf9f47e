// The standalone's application object: restores the devices at launch, starts the
// engine, stores the devices at quit, and carries out the state-file commands.
// Everything goes to the audio side through sendEngineOpcode. Main thread only.
#pragma once

#include "SettingsFile.h"

#include <EngineManager.h>

#include <TVK/Dialogs.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tessiv::samplerapp {

class SamplerApplication {
public:
    static constexpr const char* kProductName = "quorvella Daskell";

    SamplerApplication();
    virtual ~SamplerApplication();

    bool loadDeviceSettings();
    bool initEngine();
    bool saveDeviceSettings();
    void setFileDialogManager(PFileDialogManager* manager) { fileDialogManager = manager; }

    void onSaveChunk();
    void onLoadChunk();
    void saveAsDefault();
    void innerLoadChunk(const std::string& path);
    void onSaveCompleted(const std::vector<vktstring>& paths);
    void onLoadCompleted(const std::vector<vktstring>& paths);

    // The instrument could not be created: the engine host is already shut down and
    // nothing is stored at quit.
    bool startFailed() const { return failed; }
    bool isEngineStarted() const { return engineStarted; }
    const std::string& domain() const { return settingsDomain; }
    // "mididevice03", "mididevice12".
    static std::string midiEntryKey(int index);

    bool findAudioDeviceId(const std::string& name, int32_t& id) const;
    bool findAudioDeviceIdByApi(const std::string& name, int32_t api, int32_t& id) const;
    bool findMidiDeviceId(const std::string& name, int32_t& id) const;
    bool findAudioDeviceName(int32_t id, std::string& name) const;
    bool findAudioDeviceApi(int32_t id, int32_t& api) const;
    bool findMidiDeviceName(int32_t id, std::string& name) const;

private:
    // The start error's text for the cause the start request gave.
    std::string audioStartMessage(int32_t cause);
    bool listMidiInputs();
    void restoreAudioDevice();
    void restoreMidiDevices();
    void checkListingMarker(const char* key, const char* kind, const char* devices);
    // A settings file that cannot be read is renamed beside itself, never written
    // over, and the launch says so (log and start message).
    void setAsideUnreadableSettings();
    void writeLastPath(const std::string& path);
    void startDialog(bool open);
    // False, with one error line, when the file was not written.
    bool saveChunkTo(const std::string& path);

    std::vector<AudioDeviceListEntry> audioDeviceList;
    std::vector<MIDIDeviceListEntry> midiDeviceList;
    std::string settingsDomain;
    SettingsFile settings{settingsDomain};
    bool engineStarted = false;
    bool failed = false;
    std::string settingsNotice; // what the launch says about an unreadable settings file
    PFileDialogManager* fileDialogManager = nullptr;
    FileDialogRequest pendingDialog;
    FileDialogCompletion dialogCompletion;
};

} // namespace tessiv::samplerapp
