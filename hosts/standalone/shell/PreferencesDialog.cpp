/*
 * Fills four menus from the engine host's lists and sends a choice back the moment its item is
 * toggled. The engine host holds the truth: after a choice the labels are read from it again, not
 * from the menu items. The constructor stops the audio, build creates the widgets once, and the
 * destructor starts the audio before it takes the widgets down. Items and their ids lie in
 * parallel vectors, which currentValues uses to turn the engine's ids into names. Choosing an
 * audio device also refills the rate and buffer menus.
 */
#include "PreferencesDialog.h"

#include "EngineLists.h"
#include "Messages.h"
#include "SamplerApplication.h"

#include <EngineManager.h>

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>

#include <algorithm>

namespace tessiv {

namespace {
// Not the dialog's own title: the message outlives the dialog.
constexpr const char* kMessageTitle = samplerapp::SamplerApplication::kProductName;

// Zeros first, so values the engine does not give stay 0, which currentValues shows as "None".
void currentSettings(int32_t& rate, int32_t& size)
{
    rate = 0;
    size = 0;
    sendEngineOpcode(KE_ENGINE_AUDIODEVICE_SETTINGS_GET, &rate, &size, 0, 0, 0, 0.0f);
}
} // namespace

// Stops the audio only when it plays, but asks for the restart either way, so closing the dialog
// also brings back audio that had stopped before.
PreferencesDialog::PreferencesDialog()
{
    uint8_t playing = 0;
    if (sendEngineOpcode(KE_ENGINE_AUDIO_ISPLAYING, &playing, nullptr, 0, 0, 0, 0.0f) == 0 && playing != 0)
        sendEngineOpcode(KE_ENGINE_AUDIO_STOP, nullptr, nullptr, 0, 0, 0, 0.0f);
    m_restartAudio = true;
}

// The restart comes first because its message takes the device name from m_audioItems. The order
// after it is explicit on purpose: left to the compiler, members go in reverse order of
// declaration, the menus before the dialog whose buttons use them.
PreferencesDialog::~PreferencesDialog()
{
    if (m_restartAudio)
        restartAudio();
    // Destroys the rows and with them the labels, so the pointers in m_valueLabels are dropped
    // unused below.
    m_dialog.reset();
    m_midiItems.clear();
    m_audioItems.clear();
    m_valueLabels.clear();
    m_rateItems.clear();
    m_bufferItems.clear();
    m_menus.clear();
}

bool PreferencesDialog::restartAudio()
{
    int32_t cause = 0;
    if (sendEngineOpcode(KE_ENGINE_AUDIO_START, nullptr, &cause, 0, 0, 0, 0.0f) == 0)
        return true;
    // Said now: otherwise the instrument stays silent until the dialog is opened again.
    const std::string device = currentValues()[1];
    showMessage(kMessageTitle, "The audio did not start again on " + (device == "None" ? "any device" : device) + ". " +
                            samplerapp::SamplerApplication::audioStartMessage(cause));
    return false;
}

// The prefix ends in a blank because the device name is joined straight to it: 20 and "Output"
// give "ALSA Output".
std::string PreferencesDialog::hostApiPrefix(int hostApi)
{
    switch (hostApi) {
    case 20: return "ALSA ";
    case 21: return "PulseAudio ";
    case 22: return "JACK ";
    default: return "something ";
    }
}

// Check items, not radio items, since several inputs can be in use at once. When the list cannot
// be read the menu stays empty.
void PreferencesDialog::fillMidiDeviceMenu(Gtk::Menu& menu)
{
    UsedMIDIDeviceList used;
    sendEngineOpcode(KE_ENGINE_MIDIDEVICE_GETUSED, &used, nullptr, 0, 0, 0, 0.0f);
    std::vector<MIDIDeviceListEntry> entries;
    bool listed = true;
    if (!listEngineEntries(KE_ENGINE_MIDIDEVICE_LIST, 0, entries, listed))
        return;
    for (const MIDIDeviceListEntry& entry : entries) {
        auto item = std::make_unique<Gtk::CheckMenuItem>(entry.name);
        const bool inUse =
            std::any_of(used.begin(), used.end(), [&](const UsedMIDIDevice& u) { return u.id == entry.id; });
        // Set before the handler is connected, so showing the present state is not sent to the
        // engine as a choice.
        item->set_active(inUse);
        Gtk::CheckMenuItem* raw = item.get();
        const int id = entry.id;
        // The raw pointer stays good when the unique_ptr moves into the vector: the widget itself
        // does not move.
        item->signal_toggled().connect([this, raw, id] { onMidiDeviceToggled(raw, id); });
        menu.append(*item);
        // Item and id are added together; currentValues pairs them by index.
        m_midiItems.push_back(std::move(item));
        m_midiIds.push_back(id);
    }
}

// Ticking sends 1 and unticking -1 for the id. The listener is told only when the engine took the
// change.
void PreferencesDialog::onMidiDeviceToggled(Gtk::CheckMenuItem* item, int id)
{
    const bool add = item->get_active();
    const bool taken = sendEngineOpcode(KE_ENGINE_MIDIDEVICE_ENABLE, nullptr, nullptr, id, add ? 1 : -1, 1, 0.0f) == 0;
    if (!taken && add)
        showMessage(kMessageTitle, "The MIDI input " + item->get_label() +
                                " could not be opened: another program may be using it, or it is gone.");
    else if (taken && m_chosen)
        m_chosen(samplerapp::AudioChoice::Midi);
    showValues();
}

void PreferencesDialog::fillAudioDeviceMenu(Gtk::Menu& menu)
{
    std::vector<AudioDeviceListEntry> entries;
    bool listed = true;
    if (!listEngineEntries(KE_ENGINE_AUDIODEVICE_LIST, 0, entries, listed))
        return;
    m_audioGroups.emplace_back();
    Gtk::RadioMenuItem::Group& group = m_audioGroups.back();
    // Stays -1 when the engine names no device.
    int32_t current = -1;
    sendEngineOpcode(KE_ENGINE_AUDIODEVICE_GET, &current, nullptr, 0, 0, 0, 0.0f);
    for (const AudioDeviceListEntry& entry : entries) {
        auto item = std::make_unique<Gtk::RadioMenuItem>(group, hostApiPrefix(entry.hostApi) + entry.name);
        // The first item of a radio group starts active. Activating a later one switches it off
        // and fires its handler, connected by then; the get_active test in onAudioDeviceToggled
        // ignores that call.
        item->set_active(entry.id == current);
        Gtk::RadioMenuItem* raw = item.get();
        const int id = entry.id;
        item->signal_toggled().connect([this, raw, id] { onAudioDeviceToggled(raw, id); });
        menu.append(*item);
        m_audioItems.push_back(std::move(item));
        m_audioIds.push_back(id);
    }
}

// One choice fires twice, for the item switched off and for the one switched on; the first is
// passed over here.
void PreferencesDialog::onAudioDeviceToggled(Gtk::RadioMenuItem* item, int id)
{
    if (!item->get_active())
        return;
    if (sendEngineOpcode(KE_ENGINE_AUDIODEVICE_SET, nullptr, nullptr, id, 0, 0, 0.0f) != 0)
        showMessage(kMessageTitle, "The audio device " + item->get_label() + " could not be chosen: it is gone or refused.");
    else if (m_chosen)
        m_chosen(samplerapp::AudioChoice::Device);
    // The rates and sizes on offer can differ by device, so both lists are read again. The
    // pointers are null until build has set them, as the fill methods can also be called on their
    // own.
    if (m_rateMenu != nullptr)
        fillSampleRateMenu(*m_rateMenu);
    if (m_bufferMenu != nullptr)
        fillBufferSizeMenu(*m_bufferMenu);
    showValues();
}

// Serves both lists: rates picks the items, the groups, the " Hz" ending and the handler. An empty
// list leaves an empty menu.
void PreferencesDialog::fillValueMenu(Gtk::Menu& menu, int request, bool rates)
{
    auto& items = rates ? m_rateItems : m_bufferItems;
    auto& groups = rates ? m_rateGroups : m_bufferGroups;
    // The old items are taken out of the menu before clear destroys them, as the vector owns them.
    for (Gtk::Widget* child : menu.get_children())
        menu.remove(*child);
    items.clear();
    const std::vector<int32_t> values = listEngineValues(request);
    if (values.empty())
        return;
    int32_t rate = 0, size = 0;
    currentSettings(rate, size);
    // A new group for each filling, so the new items are not tied to those just destroyed. The
    // reference holds until the vector grows again, which does not happen in this call.
    groups.emplace_back();
    Gtk::RadioMenuItem::Group& group = groups.back();
    for (const int32_t value : values) {
        auto item = std::make_unique<Gtk::RadioMenuItem>(group, std::to_string(value) + (rates ? " Hz" : ""));
        // With 44100 and 48000 listed and 48000 current, the 44100 item starts active, then 48000
        // switches it off; its handler runs, finds it inactive and sends nothing.
        item->set_active(value == (rates ? rate : size));
        Gtk::RadioMenuItem* raw = item.get();
        if (rates)
            item->signal_toggled().connect([this, raw, value] { onSampleRateToggled(raw, value); });
        else
            item->signal_toggled().connect([this, raw, value] { onBufferSizeToggled(raw, value); });
        menu.append(*item);
        items.push_back(std::move(item));
    }
    // Needed for a refill: the show_all in build ran before these items existed.
    menu.show_all();
}

void PreferencesDialog::fillSampleRateMenu(Gtk::Menu& menu)
{
    fillValueMenu(menu, KE_ENGINE_AUDIODEVICE_SAMPLERATE_LIST, true);
}

void PreferencesDialog::fillBufferSizeMenu(Gtk::Menu& menu)
{
    fillValueMenu(menu, KE_ENGINE_AUDIODEVICE_BUFFERSIZE_LIST, false);
}

// The engine takes rate and size in one request, so the present size is read and sent along: at
// 44100 Hz and 512 frames, choosing 48000 sends 48000 and 512. The menu is not refilled here, as
// that would destroy the item whose signal is still running.
void PreferencesDialog::onSampleRateToggled(Gtk::RadioMenuItem* item, int rate)
{
    if (!item->get_active())
        return;
    int32_t current = 0, size = 0;
    currentSettings(current, size);
    if (sendEngineOpcode(KE_ENGINE_AUDIODEVICE_SETTINGS, nullptr, nullptr, rate, size, 0, 0.0f) != 0)
        showMessage(kMessageTitle, "The audio device " + currentValues()[1] + " refused the sample rate of " +
                                std::to_string(rate) + " Hz.");
    else if (m_chosen)
        m_chosen(samplerapp::AudioChoice::Rate);
    showValues();
}

// The mirror of onSampleRateToggled: at 48000 Hz and 512 frames, choosing 256 sends 48000 and 256.
void PreferencesDialog::onBufferSizeToggled(Gtk::RadioMenuItem* item, int size)
{
    if (!item->get_active())
        return;
    int32_t rate = 0, current = 0;
    currentSettings(rate, current);
    if (sendEngineOpcode(KE_ENGINE_AUDIODEVICE_SETTINGS, nullptr, nullptr, rate, size, 0, 0.0f) != 0)
        showMessage(kMessageTitle, "The audio device " + currentValues()[1] + " refused the buffer size of " +
                                std::to_string(size) + " frames.");
    else if (m_chosen)
        m_chosen(samplerapp::AudioChoice::Size);
    showValues();
}

// Four texts, in the order of the rows in build; callers rely on it when they take [1] for the
// device. Names come from the menu items, so a device the menus do not list is left out, and
// before build MIDI and audio both read "None".
std::vector<std::string> PreferencesDialog::currentValues() const
{
    // What the engine host reports now, so a refused choice never shows as made.
    UsedMIDIDeviceList used;
    sendEngineOpcode(KE_ENGINE_MIDIDEVICE_GETUSED, &used, nullptr, 0, 0, 0, 0.0f);
    std::string midi;
    for (size_t i = 0; i < m_midiItems.size() && i < m_midiIds.size(); ++i)
        if (std::any_of(used.begin(), used.end(), [&](const UsedMIDIDevice& u) { return u.id == m_midiIds[i]; }))
            midi += (midi.empty() ? "" : ", ") + m_midiItems[i]->get_label();
    int32_t current = -1;
    sendEngineOpcode(KE_ENGINE_AUDIODEVICE_GET, &current, nullptr, 0, 0, 0, 0.0f);
    std::string audio;
    for (size_t i = 0; i < m_audioItems.size() && i < m_audioIds.size(); ++i)
        if (m_audioIds[i] == current)
            audio = m_audioItems[i]->get_label();
    int32_t rate = 0, size = 0;
    currentSettings(rate, size);
    return {midi.empty() ? "None" : midi, audio.empty() ? "None" : audio,
            rate > 0 ? std::to_string(rate) + " Hz" : "None", size > 0 ? std::to_string(size) : "None"};
}

// Gives the label texts as last set by showValues, without asking the engine; empty before build.
std::vector<std::string> PreferencesDialog::shownValues() const
{
    std::vector<std::string> out;
    for (const Gtk::Label* label : m_valueLabels)
        out.push_back(label->get_text());
    return out;
}

// Stops at the shorter of the two lists, so it can be called before all the labels exist.
void PreferencesDialog::showValues()
{
    const std::vector<std::string> values = currentValues();
    for (size_t i = 0; i < m_valueLabels.size() && i < values.size(); ++i)
        m_valueLabels[i]->set_text(values[i]);
}

// Later calls return the same dialog, so run after build adds no second set of rows.
Gtk::Dialog& PreferencesDialog::build()
{
    if (m_dialog)
        return *m_dialog;
    m_dialog = std::make_unique<Gtk::Dialog>("Audio/MIDI Preferences", true);
    Gtk::Box* area = m_dialog->get_content_area();
    area->set_margin_top(10);
    area->set_margin_bottom(10);
    area->set_margin_start(10);
    area->set_margin_end(10);
    const char* labels[] = {"MIDI Devices", "Audio Device", "Sample Rate", "Buffer Size"};
    for (int i = 0; i < 4; ++i) {
        // Each choice beside its button, so nothing has to be opened to be seen.
        auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 10));
        auto* button = Gtk::manage(new Gtk::MenuButton());
        button->set_label(labels[i]);
        // Each menu has its own allocation, so m_rateMenu, m_bufferMenu and this reference stay
        // valid while the vector grows.
        m_menus.push_back(std::make_unique<Gtk::Menu>());
        Gtk::Menu& menu = *m_menus.back();
        switch (i) {
        case 0: fillMidiDeviceMenu(menu); break;
        case 1: fillAudioDeviceMenu(menu); break;
        case 2: m_rateMenu = &menu; fillSampleRateMenu(menu); break;
        default: m_bufferMenu = &menu; fillBufferSizeMenu(menu); break;
        }
        menu.show_all();
        button->set_popup(menu);
        auto* value = Gtk::manage(new Gtk::Label());
        value->set_halign(Gtk::ALIGN_START);
        // The pointer does not own the label: the row does, through Gtk::manage.
        m_valueLabels.push_back(value);
        row->pack_start(*button, Gtk::PACK_SHRINK);
        row->pack_start(*value, Gtk::PACK_EXPAND_WIDGET);
        area->pack_start(*row, Gtk::PACK_EXPAND_PADDING, 10);
        row->show_all();
    }
    // Comes after the loop, when the four labels and the items that give the names are all there.
    showValues();
    // OK has nothing to apply: each choice was sent when it was made.
    m_dialog->add_button("OK", 32);
    return *m_dialog;
}

int PreferencesDialog::run() { return build().run(); }

} // namespace tessiv
