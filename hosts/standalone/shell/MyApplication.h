// The program's delegate: launches and terminates the sampler application, shows
// the About box and the preferences, and passes the file commands on.
#pragma once

#include "AppWindow.h"
#include "Application.h"
#include "SamplerApplication.h"

#include <gtkmm/aboutdialog.h>
#include <gtkmm/messagedialog.h>

#include <memory>
#include <vector>

namespace tessiv {

// The editor host the instrument module sees: windows and the run loop of this shell.
class ShellEditorHost : public EditorHost {
public:
    EditorWindow* createWindow(int x, int y, int width, int height, const std::string& title) override;
    void watchFd(FDListener* listener, int fd) override;
    void unwatchFd(FDListener* listener, int fd) override;
    int addTimer(TimerListener* listener, unsigned intervalMs) override;
    bool removeTimer(TimerListener* listener, int timerId) override;
    void setFileDialogManager(PFileDialogManager* manager) override;
    void showMessage(const std::string& title, const std::string& text) override;
};

// Says once when the playing audio device stops asking for sound (unplugged, its
// sound server gone): checked every kIntervalMs, reported after two checks in a row
// saw no callback.
class AudioWatch : public TimerListener {
public:
    static constexpr unsigned kIntervalMs = 2000;
    explicit AudioWatch(samplerapp::SamplerApplication* sampler) : m_sampler(sampler) {}
    void onTimer(int timerId) override;
    bool reported() const { return m_reported; }

private:
    samplerapp::SamplerApplication* m_sampler;
    uint64_t m_last = 0;
    int m_still = -1; // checks in a row without a callback; -1 before the first
    bool m_reported = false;
};

class MyApplication : public DelegateAdapter, public WindowListenerAdapter {
public:
    MyApplication();
    ~MyApplication() override;

    void launch() override;
    void terminate() override;
    // With changes since the last open or save, asks whether to save them first.
    bool canQuit() override;
    // TERM or HUP, from the main loop: ends the chooser and any dialog, and quits
    // without asking; the settings are stored as the quit stores them.
    void endBySignal(int signal);
    void showAbout() override;
    void showPreferences() override;
    // With changes since the last open or save, asks as the quit does first.
    void open() override;
    void saveAs() override;
    void saveAsDefault() override;
    void setFileDialogManager(PFileDialogManager* manager) override;
    void windowClosed(AppWindow* window) override;
    void windowMapped(AppWindow* window) override;

    samplerapp::SamplerApplication* sampler() const { return samplerApplication; }
    // 1 when the instrument could not be created, else 0.
    int exitStatus() const;

    // The quit or open question while it is asked (null otherwise).
    Gtk::MessageDialog* quitQuestion() const { return m_quitQuestion; }

private:
    void stopTimers();
    // Asks whether to save the changed session before `what` ("quitting"), the
    // chooser ended first so that no answer of it lands under the question; `road`
    // names it in the log.
    int askToSave(const char* road, const std::string& what, const char* discardLabel);
    // Runs a modal dialog the signal can end.
    int runModal(Gtk::Dialog& dialog);

    samplerapp::SamplerApplication* samplerApplication = nullptr; // lives until the process ends
    Gtk::MessageDialog* m_quitQuestion = nullptr;
    std::vector<Gtk::Dialog*> m_modals; // the dialogs nested loops run, innermost last
    unsigned m_signalSources[2] = {0, 0};
    std::unique_ptr<AudioWatch> m_audioWatch;
    int m_audioWatchTimer = -1;
};

// The quit and open questions' answers.
enum QuitAnswer { kQuitSave = 1, kQuitDiscard = 2, kQuitCancel = 3 };

// Built, not run: the caller runs it.
std::unique_ptr<Gtk::AboutDialog> makeAboutDialog();
// The message that Open and Save as show when neither zenity nor kdialog is there.
void showNoDialogProgramMessage();
// The program's icon at a size, from the copy built into it; empty when it cannot be drawn.
Glib::RefPtr<Gdk::Pixbuf> appIcon(int size);

} // namespace tessiv
