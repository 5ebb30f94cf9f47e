/*
 * Runs the sampler around its engine: stored settings become engine requests at the start, the
 * engine's values go back to the settings, and sessions are saved and opened as files.
 * loadDeviceSettings initialises the engine, restores the devices and notes what is in effect
 * before initEngine starts audio and adds the instrument; saveDeviceSettings stores the
 * differences and shuts the engine down. The lookups read device lists that the listing requests
 * fill. Unsaved work is judged against a baseline of state bytes and edit count, taken at the
 * start and after a successful save or load.
 */
#include "SamplerApplication.h"

#include "EngineLists.h"

#include <AudioStartFailure.h>
#include <EditorHost.h>
#include <StateFile.h>

#include <ProductDescriptor.h>

#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <nlohmann/json.hpp>

#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <exception>

namespace tessiv::samplerapp {

namespace {
// A stored rate outside this list is replaced by 48000. The sizes below it serve only when the
// device reports none of its own.
constexpr int32_t kStandardRates[] = {22050, 44100, 48000, 64000, 88200, 96000, 192000};
constexpr int32_t kStandardSizes[] = {128, 256, 512, 1024, 2048, 4096};

int32_t readInt(const SettingsFile& settings, const char* key, int32_t fallback)
{
    // Starts as the fallback, so an absent key gives it silently; a key that is there but does not
    // read as a number is logged too.
    int32_t value = fallback;
    if (!settings.getInt(key, value) && settings.read().contains(key))
        logWarning("stored ", key, " is not a number, using ", fallback);
    return value;
}

// The part of a state chunk that is the user's work: the session text without what
// the editor keeps of itself (zoom, tab, the preset menu's label), which changes
// while nothing was edited. The bytes themselves when they are no chunk we can read.
std::string sessionWork(const std::vector<uint8_t>& chunk)
{
    const std::string raw(chunk.begin(), chunk.end());
    // The header is eight bytes: the four-letter mark, then the length of the unpacked text. The
    // size test comes first so that neither the comparison nor the reads of bytes 4 to 7 run past
    // the end.
    if (chunk.size() <= 8 || std::memcmp(chunk.data(), "CEXK", 4) != 0)
        return raw;
    // Lowest byte first: the bytes 0, 1, 0, 0 give 256.
    const uLongf length = uLongf(chunk[4]) | uLongf(chunk[5]) << 8 | uLongf(chunk[6]) << 16 | uLongf(chunk[7]) << 24;
    // The length comes from the data and decides an allocation, so zero and anything above 256 MiB
    // are turned down before the buffer is made.
    if (length == 0 || length > (256u << 20))
        return raw;
    std::string text(length, '\0');
    uLongf produced = length;
    // A stream that is damaged, or that unpacks to more than the stated length, fails here and the
    // raw bytes are compared instead.
    if (uncompress(reinterpret_cast<Bytef*>(text.data()), &produced, chunk.data() + 8, uLong(chunk.size() - 8)) != Z_OK)
        return raw;
    // The stream may hold less than the header says; the unused zero bytes would otherwise count
    // as text.
    text.resize(produced);
    // One element, empty (<X ... />) or with its children (<X ...>...</X>).
    auto cut = [&text](const std::string& name) {
        // The space after the name keeps a longer name that begins the same way from matching.
        // Only the first such element is cut, and only if its tag has something after the name.
        const size_t from = text.find("<" + name + " ");
        const size_t tagEnd = from == std::string::npos ? from : text.find('>', from);
        if (tagEnd == std::string::npos)
            return;
        size_t end = tagEnd + 1;
        // In <GUI zoom="2"/> the character before the bracket is a slash, so the cut ends with the
        // tag. Otherwise it runs through the closing tag, or to the end of the text when there is
        // none.
        if (text[tagEnd - 1] != '/') {
            const std::string close = "</" + name + ">";
            const size_t to = text.find(close, tagEnd);
            end = to == std::string::npos ? text.size() : to + close.size();
        }
        text.erase(from, end - from);
    };
    cut("GUI");
    cut("UserSettings");
    return text;
}

} // namespace

SamplerApplication::SamplerApplication()
    : settingsDomain(std::string(kVendorShortName).append("/").append(kProductName).append("SA"))
{
}

SamplerApplication::~SamplerApplication() = default;

std::string SamplerApplication::midiEntryKey(int index)
{
    // Index 3 gives "mididevice03" and index 12 gives "mididevice12". choiceMade finds these keys
    // again by their common prefix.
    return (index < 10 ? "mididevice0" : "mididevice") + std::to_string(index);
}

void SamplerApplication::checkListingMarker(const char* key, const char* kind, const char* devices)
{
    vktstring marker;
    // Only the presence of the marker counts, not its text. loadDeviceSettings removes it once the
    // listing is over, so one found here belongs to a listing that did not get that far. The new
    // listing goes ahead either way.
    if (settings.getString(key, marker)) {
        logWarning("Last ", kind, " devices listing failed or is not finished yet!");
        tell(kProductName, std::string("Last ") + kind + " devices listing failed or is not finished yet.\n" +
                               "Please update your drivers or try removing some " + devices + " devices.");
    } else {
        settings.setString(key, "listing");
    }
}

void SamplerApplication::restoreAudioDevice()
{
    bool listed = true;
    // The flag tells a failed listing, which is logged, from the other case in which there is
    // nothing to restore. Past this point the list must hold an entry, because front() is taken
    // from it.
    if (!listEngineEntries<AudioDeviceListEntry>(KE_ENGINE_AUDIODEVICE_LIST, 0, audioDeviceList, listed)) {
        if (!listed)
            logError("cannot list audio devices!");
        return;
    }
    int32_t chosen = audioDeviceList.front().id;
    const int32_t api = readInt(settings, "audiodeviceapi", -1);
    vktstring name;
    settings.getString("audiodevice", name);
    if (!name.empty()) {
        int32_t found = -1;
        // Name and host API must both match, since the same device can be listed under more than
        // one API.
        if (findAudioDeviceIdByApi(name, api, found)) {
            chosen = found;
        } else {
            logError("Device :", name, " is gone from this system, using default");
            std::string fallback;
            findAudioDeviceName(chosen, fallback);
            // Only collected here; loadDeviceSettings shows these lines together once the engine
            // has started.
            missingDevices.push_back("The audio device " + name + " is not here now; " + fallback + " plays instead.");
        }
    }
    // Rate, size and stereo pair are requests about the current device, so they are left alone
    // when it could not be set.
    if (sendEngineOpcode(KE_ENGINE_AUDIODEVICE_SET, nullptr, nullptr, chosen, 0, 0, 0.0f) != 0)
        return;

    // Settings are written only at quit, so a bad value would fail every launch.
    int32_t rate = readInt(settings, "samplerate", 48000);
    if (std::find(std::begin(kStandardRates), std::end(kStandardRates), rate) == std::end(kStandardRates)) {
        logWarning("stored sample rate ", rate, " is not a standard rate, using 48000");
        rate = 48000;
    }
    int32_t size = readInt(settings, "buffersize", 512);
    // Asked for after the device is set, so that the stored size is checked against what this
    // device offers.
    std::vector<int32_t> sizes = listEngineValues(KE_ENGINE_AUDIODEVICE_BUFFERSIZE_LIST);
    if (sizes.empty())
        sizes.assign(std::begin(kStandardSizes), std::end(kStandardSizes));
    if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) {
        logWarning("stored buffer size ", size, " is not offered by the device, using 512");
        size = 512;
    }
    if (sendEngineOpcode(KE_ENGINE_AUDIODEVICE_SETTINGS, nullptr, nullptr, rate, size, 0, 0.0f) != 0) {
        logError("cannot set this device to those settings");
        return;
    }
    // Only a negative pair is corrected here. The answer to the request below is not checked, so a
    // refused pair does not hold up the start.
    int32_t pair = readInt(settings, "audiodevicestereopair", 0);
    if (pair < 0) {
        logWarning("stored stereo pair ", pair, " is negative, using 0");
        pair = 0;
    }
    sendEngineOpcode(KE_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET, nullptr, nullptr, pair, 0, 0, 0.0f);
}

bool SamplerApplication::listMidiInputs()
{
    bool listed = true;
    const bool ok = listEngineEntries<MIDIDeviceListEntry>(KE_ENGINE_MIDIDEVICE_LIST, 0, midiDeviceList, listed);
    if (!listed)
        logError("cannot list MIDI devices!");
    return ok;
}

void SamplerApplication::restoreMidiDevices()
{
    if (!listMidiInputs())
        return;
    // The input to fall back on: first in the list to begin with, then the last stored input that
    // was found.
    int32_t current = midiDeviceList.front().id;
    int32_t stored = 0;
    // With no stored count there has been no choice yet, so every input whose name contains the
    // product's is enabled. A stored count of zero is a choice, and enables none.
    if (!settings.getInt("nbmididevice", stored)) {
        const std::string product = kProductName;
        bool matched = false;
        for (const MIDIDeviceListEntry& entry : midiDeviceList) {
            std::string name = entry.name;
            // Drivers may join words with dashes or underscores: "Some-Device_1" is compared as
            // "Some Device 1". The search stays case-sensitive.
            std::replace(name.begin(), name.end(), '-', ' ');
            std::replace(name.begin(), name.end(), '_', ' ');
            if (name.find(product) == std::string::npos)
                continue;
            matched = true;
            if (sendEngineOpcode(KE_ENGINE_MIDIDEVICE_ENABLE, nullptr, nullptr, entry.id, 1, 1, 0.0f) != 0)
                logError("cannot set midi device:", entry.id);
            logInfo("found a driver whose name matches the ", "Castine", " product: ", entry.name);
        }
        if (!matched) {
            const int32_t rc = sendEngineOpcode(KE_ENGINE_MIDIDEVICE_ENABLE, nullptr, nullptr, current, 1, 0, 0.0f);
            logInfo("did not find a driver whose name matches the ", "Castine", " product: ", product,
                    " reverting to first available");
            if (rc != 0)
                logError("cannot set MIDI device: ", current);
        }
        return;
    }
    const int32_t available = int32_t(midiDeviceList.size());
    // A stored count of 5 with 2 inputs present becomes 2, so the loop does not go through slots
    // that no input can fill.
    if (stored > available) {
        logWarning("stored MIDI device count ", stored, " is more than the ", available, " inputs, using ", available);
        stored = available;
    }
    std::string name;
    for (int32_t i = 0; i < stored; ++i) {
        vktstring text;
        if (settings.getString(midiEntryKey(i), text))
            name = text;
        int32_t id = current;
        int32_t remember = 1;
        if (!name.empty()) {
            int32_t found = -1;
            // With "B" and "Gone" stored and only B present, slot 0 finds B and makes it current;
            // slot 1 finds nothing, so it asks for B again with remember at 0 and adds a line for
            // the user.
            if (findMidiDeviceId(name, found)) {
                current = id = found;
            } else {
                logError("Device :", name, " is gone from this system, using default");
                remember = 0;
                std::string fallback;
                findMidiDeviceName(id, fallback);
                missingDevices.push_back("The MIDI input " + name + " is not here now; " +
                                         (fallback.empty() ? "no input" : fallback) + " is used instead.");
            }
        }
        if (sendEngineOpcode(KE_ENGINE_MIDIDEVICE_ENABLE, nullptr, nullptr, id, 1, remember, 0.0f) != 0)
            logError("cannot set midi device:", id, "  it is probably already in use.");
    }
}

void SamplerApplication::setAsideUnreadableSettings()
{
    // Kept for the user to look at or mend: the launch would otherwise write its
    // defaults over it at quit.
    settingsNotice = settings.setAsideIfUnreadable();
}

bool SamplerApplication::loadDeviceSettings()
{
    // A lock another program holds delays the start by a second at most in all.
    settings.shareWait(kStartLockWaitMs);
    // Comes before the first read of a setting, so that the restore below works on the settings as
    // they are after this step.
    setAsideUnreadableSettings();
    // The listing and device requests below need an initialised engine.
    sendEngineOpcode(KE_ENGINE_INITIALIZE, nullptr, nullptr, 0, 0, 0, 0.0f);
    checkListingMarker("listingaudiodevices", "audio", "audio");
    restoreAudioDevice();
    settings.remove("listingaudiodevices");
    checkListingMarker("listingmididevices", "MIDI", "MIDI");
    restoreMidiDevices();
    settings.remove("listingmididevices");
    // What the quit compares with: a device that stood in for a missing one is no
    // change, so the stored choice stays until the musician makes another.
    settings.rememberInEffect(deviceValues(false));
    initEngine();
    // The shared wait has to end on this way out as well. The return value is true even now; the
    // failure is carried by the failed flag.
    if (failed) {
        settings.endSharedWait();
        return true;
    }
    if (!missingDevices.empty()) {
        std::string text;
        for (const std::string& line : missingDevices)
            text += line + "\n";
        tell(kProductName, text + "Your choice is kept: it is used again once the device is back, unless you choose "
                                  "another in Audio/MIDI Preferences.");
    }
    // The notice about unreadable settings takes the place of the first-launch message, as both
    // send the user to Preferences. An absent firstUse reads as 1, so new settings count as a
    // first launch.
    if (!settingsNotice.empty()) {
        tell(kProductName, settingsNotice + "\nPlease go to Preferences to set your Audio and MIDI devices.");
        settings.setInt("firstUse", 0);
    } else if (readInt(settings, "firstUse", 1) == 1) {
        tell(kProductName, "This is the first time you are running this application. Please go to Preferences to "
                           "set your Audio and MIDI devices.");
        settings.setInt("firstUse", 0);
    }
    // Ended only after the last settings call of the start, so the figures cover the whole of it.
    const ConfigLockWait spent = settings.endSharedWait();
    if (spent.passed > 0) {
        const std::string waited = std::to_string(spent.steps * kConfigLockStepMs) + " ms";
        logWarning("the start went on without the settings' lock ", settings.lockPath(), " after ", waited,
                   ": another program holds it");
        tell(kProductName, "Another program holds the lock of the settings file " + settings.path() +
                               ": the start waited " + waited + " for it and went on without it.");
    }
    return true;
}

std::string SamplerApplication::audioStartMessage(int32_t cause)
{
    switch (AudioStartFailure(cause)) {
    case AudioStartFailure::NoDevice:
        return "No audio output device was found. Choose one in Audio/MIDI Preferences.";
    case AudioStartFailure::DeviceBusy:
        return "The audio device is busy: another program is using it. Close that program or choose another "
               "device in Audio/MIDI Preferences.";
    case AudioStartFailure::RateRefused: {
        int32_t rate = 0, size = 0;
        // The rate is named only if the engine can report it, for example "refused the sample rate
        // of 44100 Hz"; otherwise the sentence goes on without a number.
        const bool known = sendEngineOpcode(KE_ENGINE_AUDIODEVICE_SETTINGS_GET, &rate, &size, 0, 0, 0, 0.0f) == 0;
        return "The audio device refused the sample rate" + (known ? " of " + std::to_string(rate) + " Hz" : "") +
               ". Choose another rate in Audio/MIDI Preferences.";
    }
    // Takes Other and any number that is none of the known causes.
    default: return "The audio device could not be started. Check it in Audio/MIDI Preferences.";
    }
}

bool SamplerApplication::initEngine()
{
    // Both the normal start and opening a file can lead here, and the instrument must be added
    // only once.
    if (engineStarted) {
        logInfo("already init");
        return true;
    }
    // Set beforehand, so a start that fails without giving a cause still gets the general message.
    int32_t cause = int32_t(AudioStartFailure::Other);
    // A failed audio start is reported but does not end the launch: the instrument is added all
    // the same, and the user can pick another device.
    if (sendEngineOpcode(KE_ENGINE_AUDIO_START, nullptr, &cause, 0, 0, 0, 0.0f) != 0)
        tell("init: Audio Engine Start Error", audioStartMessage(cause));
    // Only the answer 1 counts as failure here, unlike the other requests, where any answer but 0
    // does.
    if (sendEngineOpcode(KE_ENGINE_INSTRUMENT_ADD, nullptr, nullptr, 0, 0, 0, 0.0f) == 1) {
        // No engine, no program: the module has logged why and shown its message.
        sendEngineOpcode(KE_ENGINE_AUDIO_STOP, nullptr, nullptr, 0, 0, 0, 0.0f);
        sendEngineOpcode(KE_ENGINE_SHUTDOWN, nullptr, nullptr, 0, 0, 0, 0.0f);
        failed = true;
        // Set on failure too, so that a later call stops at the test above and does not start an
        // engine that has been shut down. Whether the start worked is told by failed.
        engineStarted = true;
        return false;
    }
    sendEngineOpcode(KE_ENGINE_INSTRUMENT_GUI_SHOW, nullptr, nullptr, 0, 0, 0, 0.0f);
    engineStarted = true;
    // The start-up state (command line or default) is what quitting compares with. The
    // editor has opened by now: what it asks as it opens is in the count taken here.
    rememberSavedState();
    return true;
}

void SamplerApplication::tell(const std::string& title, const std::string& text)
{
    // A sink, when set, takes the message instead of the user's message box.
    if (messageSink)
        messageSink(title, text);
    else
        tellUser(title, text);
}

nlohmann::json SamplerApplication::deviceValues(bool atQuit)
{
    int32_t id = -1;
    // Collects what the engine uses now, under the same keys the restore reads. The atQuit flag
    // changes only what is logged. An id of -1 stands for no device, and the lookups below then
    // normally give an empty name and an API of -1.
    if (sendEngineOpcode(KE_ENGINE_AUDIODEVICE_GET, &id, nullptr, 0, 0, 0, 0.0f) != 0)
        id = -1;
    int32_t rate = 48000, size = 512, pair = 0;
    sendEngineOpcode(KE_ENGINE_AUDIODEVICE_SETTINGS_GET, &rate, &size, 0, 0, 0, 0.0f);
    if (sendEngineOpcode(KE_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_GET, &pair, nullptr, 0, 0, 0, 0.0f) != 0)
        pair = 0;
    std::string name;
    if (!findAudioDeviceName(id, name)) {
        if (atQuit)
            logError("Cannot find audio device name:", id);
        name.clear();
    }
    int32_t api = -1;
    findAudioDeviceApi(id, api);
    nlohmann::json values = {{"audiodevice", name}, {"audiodeviceapi", api}, {"audiodevicestereopair", pair}};

    bool listed = true;
    // Lists the inputs afresh, because the ids the engine reports as used are turned into names
    // through this list.
    listEngineEntries<MIDIDeviceListEntry>(KE_ENGINE_MIDIDEVICE_LIST, 0, midiDeviceList, listed);
    if (!listed && atQuit)
        logError("error trying to get the MIDI Devices list before saving Preferences");
    UsedMIDIDeviceList used;
    sendEngineOpcode(KE_ENGINE_MIDIDEVICE_GETUSED, &used, nullptr, 0, 0, 0, 0.0f);
    values["nbmididevice"] = int32_t(used.size());
    for (size_t i = 0; i < used.size(); ++i) {
        std::string midiName;
        if (!findMidiDeviceName(used[i].id, midiName) && atQuit)
            logError("Cannot find midi device name:", used[i].id);
        if (used[i].remember != 0)
            values[midiEntryKey(int(i))] = midiName;
    }
    values["samplerate"] = rate;
    values["buffersize"] = size;
    return values;
}

void SamplerApplication::choiceMade(AudioChoice choice)
{
    // Only the keys of this choice: another program's buffer size stays when the
    // rate is chosen.
    const nlohmann::json now = deviceValues(false);
    std::vector<std::string> keys;
    std::string what;
    switch (choice) {
    case AudioChoice::Device:
        keys = {"audiodevice", "audiodeviceapi"};
        what = "the audio device \"" + now["audiodevice"].get<std::string>() + "\"";
        break;
    case AudioChoice::Rate:
        keys = {"samplerate"};
        what = "the sample rate of " + now["samplerate"].dump() + " Hz";
        break;
    case AudioChoice::Size:
        keys = {"buffersize"};
        what = "the buffer size of " + now["buffersize"].dump() + " frames";
        break;
    case AudioChoice::Midi:
        keys = {"nbmididevice"};
        // rfind with position 0 is a test for a prefix: "mididevice00" passes, while
        // "nbmididevice" does not and is named above.
        for (const auto& [key, value] : now.items())
            if (key.rfind("mididevice", 0) == 0)
                keys.push_back(key);
        what = "MIDI inputs";
        break;
    }
    // Forgotten before the write and recorded again only when it succeeds, so after a failed write
    // these keys are not taken for stored values.
    settings.forgetInEffect(keys);
    nlohmann::json chosen = nlohmann::json::object();
    // Reading a const json by key requires the key to exist, so each key named above must be one
    // that deviceValues fills in.
    for (const std::string& key : keys)
        chosen[key] = now[key];
    if (settings.update(chosen)) {
        settings.storedInEffect(chosen);
        return;
    }
    tell(kProductName, "Your choice of " + what + " could not be kept for the next start: the settings file " +
                           settings.path() + " cannot be written (" + settings.lastFailure() +
                           "). It is used until you quit.");
}

bool SamplerApplication::saveDeviceSettings()
{
    // initEngine has already stopped and shut down the engine on failure, so there are no values
    // to ask for and nothing to stop.
    if (failed)
        return true;
    // Only what this instance changed, over the file as it is now: a second
    // instance's quit keeps the first's choice, and another program's key stays.
    settings.storeChanged(deviceValues(true));
    // Stopping comes after the store, since deviceValues asks the engine for its values.
    sendEngineOpcode(KE_ENGINE_AUDIO_STOP, nullptr, nullptr, 0, 0, 0, 0.0f);
    sendEngineOpcode(KE_ENGINE_SHUTDOWN, nullptr, nullptr, 0, 0, 0, 0.0f);
    return true;
}

// --- Lookups ---------------------------------------------------------------------

namespace {
// The first entry that matches, in list order.
template <typename Entry, typename Match>
const Entry* findEntry(const std::vector<Entry>& list, Match match)
{
    const auto it = std::find_if(list.begin(), list.end(), match);
    // The pointer leads into the caller's list and is good only until that list is filled again,
    // so the lookups copy the field out at once.
    return it == list.end() ? nullptr : &*it;
}
} // namespace

bool SamplerApplication::findAudioDeviceId(const std::string& name, int32_t& id) const
{
    const auto* e = findEntry(audioDeviceList, [&](const auto& x) { return name == x.name; });
    // On a miss the output keeps what the caller put there; callers that go on to use the id check
    // the result first.
    if (e != nullptr)
        id = e->id;
    return e != nullptr;
}

bool SamplerApplication::findAudioDeviceIdByApi(const std::string& name, int32_t api, int32_t& id) const
{
    const auto* e = findEntry(audioDeviceList, [&](const auto& x) { return name == x.name && api == x.hostApi; });
    if (e != nullptr)
        id = e->id;
    return e != nullptr;
}

bool SamplerApplication::findMidiDeviceId(const std::string& name, int32_t& id) const
{
    // Inputs that share a name cannot be told apart here: the first in the list is taken.
    const auto* e = findEntry(midiDeviceList, [&](const auto& x) { return name == x.name; });
    if (e != nullptr)
        id = e->id;
    return e != nullptr;
}

bool SamplerApplication::findAudioDeviceName(int32_t id, std::string& name) const
{
    const auto* e = findEntry(audioDeviceList, [&](const auto& x) { return x.id == id; });
    if (e != nullptr)
        name = e->name;
    return e != nullptr;
}

bool SamplerApplication::findAudioDeviceApi(int32_t id, int32_t& api) const
{
    const auto* e = findEntry(audioDeviceList, [&](const auto& x) { return x.id == id; });
    // Unlike the other lookups this one writes on a miss too, so an unknown device is stored with
    // API -1.
    api = e != nullptr ? e->hostApi : -1;
    return e != nullptr;
}

bool SamplerApplication::findMidiDeviceName(int32_t id, std::string& name) const
{
    const auto* e = findEntry(midiDeviceList, [&](const auto& x) { return x.id == id; });
    if (e != nullptr)
        name = e->name;
    return e != nullptr;
}

// --- State files -----------------------------------------------------------------

void SamplerApplication::writeLastPath(const std::string& path)
{
    settings.setString("lastPath", getParentFolder(path) + "/");
}

void SamplerApplication::startDialog(bool open)
{
    vktstring lastPath;
    // With nothing stored the path stays empty and the dialog gets no starting folder from here.
    settings.getString("lastPath", lastPath);
    if (open)
        dialogCompletion = [this](const std::vector<vktstring>& paths) { onLoadCompleted(paths); };
    else
        dialogCompletion = [this](const std::vector<vktstring>& paths) { onSaveCompleted(paths); };
    // The request is a member and so remains after this call. Its completion captures this object,
    // which therefore has to outlive the dialog.
    pendingDialog = FileDialogRequest{fileDialogManager, dialogCompletion};
    selectFile(open ? "Load castine file" : "Save castine file", "castine", lastPath, open, nullptr, pendingDialog);
}

void SamplerApplication::endChooser()
{
    // Dropped first, so a completion that still ran during the call below would have no one to
    // report to.
    saveAsFinished = nullptr;
    // The manager ends the dialog program and forgets its completion.
    if (fileDialogManager != nullptr)
        fileDialogManager->dialogFinished();
}

void SamplerApplication::onSaveChunk() { startDialog(false); }
void SamplerApplication::onLoadChunk() { startDialog(true); }

void SamplerApplication::onSaveCompleted(const std::vector<vktstring>& paths)
{
    // Taken out of the member before it is called, so the callback may start another save and set
    // a new one without losing it. The explicit null is needed because a moved-from function
    // object need not be empty.
    auto finished = std::move(saveAsFinished);
    saveAsFinished = nullptr;
    bool saved = false;
    // An empty list means no file was chosen: nothing is written, and the callback hears false, as
    // it does for a failed save.
    if (!paths.empty()) {
        const std::string path = paths.front();
        writeLastPath(path);
        saved = saveChunkTo(path);
        if (saved)
            sessionPath = path;
    }
    if (finished)
        finished(saved);
}

bool SamplerApplication::currentWork(std::vector<uint8_t>& bytes)
{
    void* data = nullptr;
    uint32_t size = 0;
    bytes.clear();
    // The fifth argument is 1 here and 0 in saveChunkTo: this asks for the work to compare, not
    // the full state that goes into a file.
    if (sendEngineOpcode(KE_ENGINE_INSTRUMENT_CHUNK_SAVE, &data, &size, 0, 1, 0, 0.0f) != 0 || data == nullptr)
        return false;
    const auto* first = static_cast<const uint8_t*>(data);
    // Copied before the end request, after which the engine's buffer may be used again.
    bytes.assign(first, first + size);
    sendEngineOpcode(KE_ENGINE_INSTRUMENT_CHUNK_SAVE_END, nullptr, nullptr, 0, 0, 0, 0.0f);
    return true;
}

void SamplerApplication::rememberSavedState()
{
    // Each half has its own flag. Without the bytes hasUnsavedChanges answers no; without the
    // count it goes straight to comparing bytes.
    savedStateKnown = currentWork(savedState);
    savedEditsKnown = editCount(savedEdits);
}

bool SamplerApplication::editCount(int32_t& count)
{
    return sendEngineOpcode(KE_ENGINE_INSTRUMENT_CHANGES, &count, nullptr, 0, 0, 0, 0.0f) == 0;
}

bool SamplerApplication::hasUnsavedChanges()
{
    if (failed || !engineStarted || !savedStateKnown)
        return false;
    // The audio alone moves values the session keeps (what the instrument's units
    // report back): without an edit since, nothing is unsaved.
    int32_t count = 0;
    // With 7 edits at the last save, a count of 7 ends the question at once. A count of 9 leads to
    // the comparison below, and if the work proves equal, 9 becomes the new mark.
    const bool counted = savedEditsKnown && editCount(count);
    if (counted && count == savedEdits)
        return false;
    // The work as the engine gives it leaves out what the instrument sets for itself
    // (its chip rate): a later open sets those again, so they are never a change.
    std::vector<uint8_t> now;
    // With no state to compare, the answer is no.
    if (!currentWork(now))
        return false;
    // The plain comparison is tried first because it is cheap; both chunks are unpacked only when
    // the bytes differ, as after a mere change of zoom.
    if (now == savedState || sessionWork(now) == sessionWork(savedState)) {
        // Counted work that changed nothing (the editor's own requests as it opens,
        // an edit undone): the count from here on is the one to compare with.
        if (counted)
            savedEdits = count;
        return false;
    }
    return true;
}

// With no session file yet the answer is false and no message is shown, so the caller can ask for
// a name instead.
bool SamplerApplication::saveToSessionFile() { return !sessionPath.empty() && saveChunkTo(sessionPath); }

bool SamplerApplication::saveChunkTo(const std::string& path)
{
    // No chunk, no file: the old one is neither created nor truncated.
    void* data = nullptr;
    uint32_t size = 0;
    if (sendEngineOpcode(KE_ENGINE_INSTRUMENT_CHUNK_SAVE, &data, &size, 0, 0, 0, 0.0f) != 0) {
        logError("failed to save chunk to : ", path, " (the instrument gave no state)");
        tell(kProductName, "The session could not be saved to " + path + ": the instrument gave no state to save.");
        return false;
    }
    std::string error;
    // Writes straight from the engine's buffer, so the end request must wait until this is done,
    // and is sent whether or not the write worked.
    const bool saved = writeStateFile(path, data, size, error);
    if (!saved)
        logError("failed to save chunk to : ", path, " (", error, ")");
    sendEngineOpcode(KE_ENGINE_INSTRUMENT_CHUNK_SAVE_END, nullptr, nullptr, 0, 0, 0, 0.0f);
    // Asked after the end: the work's request reuses the engine's chunk buffer.
    if (saved)
        rememberSavedState();
    else
        tell(kProductName, "The session could not be saved to " + path + ": " + error +
                               ".\nThe file there, if any, is as it was.");
    return saved;
}

void SamplerApplication::onLoadCompleted(const std::vector<vktstring>& paths)
{
    if (paths.empty())
        return;
    // The folder is remembered even if the file then fails to open, so the next dialog starts
    // there.
    writeLastPath(paths.front());
    innerLoadChunk(paths.front());
}

bool SamplerApplication::innerLoadChunk(const std::string& path)
{
    // A file may be asked for before the engine runs, and its state needs an instrument to go
    // into.
    if (!engineStarted) {
        logInfo("innerLoadChunk init Engine");
        initEngine();
    }
    const std::string kept = "\nThe current session is kept.";
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readStateFile(path, bytes, error)) {
        logError("load chunk cannot open file : ", path, " (", error, ")");
        tell(kProductName, "Cannot open " + path + ": " + error + "." + kept);
        return false;
    }
    // An empty file reads without an error, so it gets its own message here and never reaches the
    // engine.
    if (bytes.empty()) {
        logError("load chunk cannot read file : ", path);
        tell(kProductName, "Cannot open " + path + ": the file is empty." + kept);
        return false;
    }
    std::string cause;
    if (sendEngineOpcode(KE_ENGINE_INSTRUMENT_CHUNK_LOAD, bytes.data(), &cause, 0, 0, int32_t(bytes.size()), 0.0f) !=
        0) {
        logError("load chunk failed for file : ", path);
        // The engine's own reason is shown when it gives one. Otherwise the extension decides: a
        // .castine file is called damaged or foreign, any other is said not to be a session.
        if (cause.empty())
            cause = getFileExtension(path) == "castine"
                        ? "it is damaged, or not a session of this instrument"
                        : "it is not a session file (sessions are .castine files)";
        tell(kProductName, "Cannot open " + path + ": " + cause + "." + kept);
        return false;
    }
    // Changed only after the engine has accepted the state, so a failed open leaves both the
    // session's path and the saved baseline as they were.
    sessionPath = path;
    rememberSavedState();
    return true;
}

void SamplerApplication::saveAsDefault()
{
    const std::string folder = getUserDataFolder(kVendorShortName, kProductName);
    if (folder.empty()) {
        logError("failed to save chunk as default: no user data folder");
        tell(kProductName, "The session could not be saved as the default: there is no folder for it under your "
                           "home folder.");
        return;
    }
    // Goes round sessionPath on purpose of the code's flow: a later plain save still writes to the
    // user's own session file, not to the default.
    saveChunkTo(folder + "/default.castine");
}

} // namespace tessiv::samplerapp
