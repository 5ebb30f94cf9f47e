// Audio/MIDI Preferences: MIDI inputs, audio device, sample rate and buffer size,
// each choice sent to the engine host at once and the current one shown beside its
// button. Audio is stopped while the dialog exists and started again when it goes.
// Main thread only.
#pragma once

#include <gtkmm/checkmenuitem.h>
#include <gtkmm/dialog.h>
#include <gtkmm/label.h>
#include <gtkmm/menu.h>
#include <gtkmm/radiomenuitem.h>

#include "SamplerApplication.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessiv {

class PreferencesDialog {
public:
    PreferencesDialog();
    ~PreferencesDialog();
    PreferencesDialog(const PreferencesDialog&) = delete;
    PreferencesDialog& operator=(const PreferencesDialog&) = delete;

    // Builds the dialog (once) without running it.
    Gtk::Dialog& build();
    int run();

    void fillMidiDeviceMenu(Gtk::Menu& menu);
    void fillAudioDeviceMenu(Gtk::Menu& menu);
    void fillSampleRateMenu(Gtk::Menu& menu);
    void fillBufferSizeMenu(Gtk::Menu& menu);

    static std::string hostApiPrefix(int hostApi);

    const std::vector<std::unique_ptr<Gtk::CheckMenuItem>>& midiItems() const { return m_midiItems; }
    const std::vector<std::unique_ptr<Gtk::RadioMenuItem>>& audioItems() const { return m_audioItems; }
    const std::vector<std::unique_ptr<Gtk::RadioMenuItem>>& rateItems() const { return m_rateItems; }
    const std::vector<std::unique_ptr<Gtk::RadioMenuItem>>& bufferItems() const { return m_bufferItems; }
    // The texts beside the four buttons, in their order; "None" where nothing is chosen.
    std::vector<std::string> shownValues() const;
    // The MIDI inputs in use (", " between names), the audio device, the rate and the
    // buffer size, as the engine host reports them now.
    std::vector<std::string> currentValues() const;
    // Told of each audio choice the engine host took.
    void setChoiceListener(std::function<void(samplerapp::AudioChoice)> listener) { m_chosen = std::move(listener); }
    // Starts audio again (the destructor does); false, with a message naming the
    // device and the cause, when it did not start.
    bool restartAudio();

private:
    void onMidiDeviceToggled(Gtk::CheckMenuItem* item, int id);
    void onAudioDeviceToggled(Gtk::RadioMenuItem* item, int id);
    void onSampleRateToggled(Gtk::RadioMenuItem* item, int rate);
    void onBufferSizeToggled(Gtk::RadioMenuItem* item, int size);
    // Radio items of one list, refilled from scratch.
    void fillValueMenu(Gtk::Menu& menu, int request, bool rates);
    void showValues();

    std::vector<std::unique_ptr<Gtk::CheckMenuItem>> m_midiItems;
    std::vector<int> m_midiIds;
    std::vector<int> m_audioIds;
    std::vector<Gtk::Label*> m_valueLabels; // managed by their rows
    std::vector<Gtk::RadioMenuItem::Group> m_audioGroups;
    std::vector<std::unique_ptr<Gtk::RadioMenuItem>> m_audioItems;
    std::vector<Gtk::RadioMenuItem::Group> m_rateGroups;
    std::vector<std::unique_ptr<Gtk::RadioMenuItem>> m_rateItems;
    std::vector<Gtk::RadioMenuItem::Group> m_bufferGroups;
    std::vector<std::unique_ptr<Gtk::RadioMenuItem>> m_bufferItems;
    std::function<void(samplerapp::AudioChoice)> m_chosen;
    bool m_restartAudio = true;
    Gtk::Menu* m_rateMenu = nullptr;
    Gtk::Menu* m_bufferMenu = nullptr;
    std::unique_ptr<Gtk::Dialog> m_dialog;
    std::vector<std::unique_ptr<Gtk::Menu>> m_menus;
};

} // namespace tessiv
