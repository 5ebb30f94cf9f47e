// The standalone's application object: restores the devices at launch, starts the
// engine, stores the devices at quit, and carries out the state-file commands.
// Everything goes to the audio side through sendEngineOpcode. Main thread only.
#pragma once

#include "SettingsFile.h"

#include <EngineManager.h>

#include <TVK/Dialogs.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tessiv::samplerapp {

// What the musician chose in Preferences: each is stored on its own keys.
enum class AudioChoice { Device, Rate, Size, Midi };

class SamplerApplication {
public:
    static constexpr const char* kProductName = "quorvella Daskell";
    // What the start's settings writes wait in all for a lock another program holds.
    static constexpr int kStartLockWaitMs = 1000;

    SamplerApplication();
    virtual ~SamplerApplication();

    bool loadDeviceSettings();
    bool initEngine();
    bool saveDeviceSettings();
    // A choice the musician made, stored at once on its own keys over the file as it
    // is on disk (a message on screen when it cannot be kept); a quit after a failed
    // store tries again, even where it equals the fallback the launch put in place of
    // a missing device.
    void choiceMade(AudioChoice choice);
    void setFileDialogManager(PFileDialogManager* manager) { fileDialogManager = manager; }
    // Where the application's messages go (title, text); without one they go the
    // modules' way (tellUser).
    using MessageSink = std::function<void(const std::string& title, const std::string& text)>;
    void setMessageSink(MessageSink sink) { messageSink = std::move(sink); }

    void onSaveChunk();
    void onLoadChunk();
    // Ends a running chooser and drops its answer (and a Save as's follow-up).
    void endChooser();
    void saveAsDefault();
    // False, with a message naming the file and the cause, when the session was not
    // replaced by the file's.
    bool innerLoadChunk(const std::string& path);
    void onSaveCompleted(const std::vector<vktstring>& paths);
    void onLoadCompleted(const std::vector<vktstring>& paths);

    // The instrument could not be created: the engine host is already shut down and
    // nothing is stored at quit.
    bool startFailed() const { return failed; }
    bool isEngineStarted() const { return engineStarted; }
    // Whether a save would change what a later open restores, against the state last
    // opened, saved or started with: the engine's work form leaves out the values the
    // instrument sets for itself (its chip rate). False when the instrument gives no
    // state to compare.
    bool hasUnsavedChanges();
    // The file the session was last opened from or saved to; empty for none.
    const std::string& sessionFile() const { return sessionPath; }
    // Saves to the session's file; false, with a message, when it could not.
    bool saveToSessionFile();
    // Runs once after a Save as that wrote its file (then with true) or did not.
    void setSaveAsFinished(std::function<void(bool saved)> finished) { saveAsFinished = std::move(finished); }
    const std::string& domain() const { return settingsDomain; }
    // "mididevice03", "mididevice12".
    static std::string midiEntryKey(int index);

    bool findAudioDeviceId(const std::string& name, int32_t& id) const;
    bool findAudioDeviceIdByApi(const std::string& name, int32_t api, int32_t& id) const;
    bool findMidiDeviceId(const std::string& name, int32_t& id) const;
    bool findAudioDeviceName(int32_t id, std::string& name) const;
    bool findAudioDeviceApi(int32_t id, int32_t& api) const;
    bool findMidiDeviceName(int32_t id, std::string& name) const;

    // The start error's text for the cause the start request gave.
    static std::string audioStartMessage(int32_t cause);

private:
    bool listMidiInputs();
    void restoreAudioDevice();
    void restoreMidiDevices();
    // The device keys as the engine host has them now, as the settings store them.
    nlohmann::json deviceValues(bool atQuit);
    void checkListingMarker(const char* key, const char* kind, const char* devices);
    // A settings file that cannot be read is renamed beside itself, never written
    // over, and the launch says so (log and start message).
    void setAsideUnreadableSettings();
    void writeLastPath(const std::string& path);
    void startDialog(bool open);
    // False, with one error line and a message, when the file was not written.
    bool saveChunkTo(const std::string& path);
    void tell(const std::string& title, const std::string& text);
    // Takes the instrument's state as the one that has no unsaved changes.
    void rememberSavedState();
    // The state without the values the instrument sets for itself.
    bool currentWork(std::vector<uint8_t>& bytes);
    bool editCount(int32_t& count);

    std::vector<AudioDeviceListEntry> audioDeviceList;
    std::vector<MIDIDeviceListEntry> midiDeviceList;
    std::string settingsDomain;
    SettingsFile settings{settingsDomain};
    bool engineStarted = false;
    bool failed = false;
    std::string settingsNotice; // what the launch says about an unreadable settings file
    std::vector<std::string> missingDevices; // stored devices this launch could not find
    PFileDialogManager* fileDialogManager = nullptr;
    FileDialogRequest pendingDialog;
    FileDialogCompletion dialogCompletion;
    MessageSink messageSink;
    std::vector<uint8_t> savedState; // its work form
    bool savedStateKnown = false;
    int32_t savedEdits = 0; // the instrument's edit count at that state
    bool savedEditsKnown = false;
    std::string sessionPath;
    std::function<void(bool)> saveAsFinished;
};

} // namespace tessiv::samplerapp
