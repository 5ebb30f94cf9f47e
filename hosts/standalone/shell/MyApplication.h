// The program's delegate: launches and terminates the sampler application, shows
// the About box and the preferences, and passes the file commands on.
#pragma once

#include "AppWindow.h"
#include "Application.h"
#include "SamplerApplication.h"

#include <gtkmm/aboutdialog.h>
#include <gtkmm/messagedialog.h>

#include <memory>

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

// Lets the start-up (or last opened or saved) state take in what the instrument sets
// for itself once it runs, every kIntervalMs while nothing is edited.
class StateFollow : public TimerListener {
public:
    static constexpr unsigned kIntervalMs = 1000;
    explicit StateFollow(samplerapp::SamplerApplication* sampler) : m_sampler(sampler) {}
    void onTimer(int) override { m_sampler->followUneditedState(); }

private:
    samplerapp::SamplerApplication* m_sampler;
};

class MyApplication : public DelegateAdapter, public WindowListenerAdapter {
public:
    MyApplication();
    ~MyApplication() override;

    void launch() override;
    void terminate() override;
    // With changes since the last open or save, asks whether to save them first.
    bool canQuit() override;
    void showAbout() override;
    void showPreferences() override;
    void open() override;
    void saveAs() override;
    void saveAsDefault() override;
    void setFileDialogManager(PFileDialogManager* manager) override;
    void windowClosed(AppWindow* window) override;
    void windowMapped(AppWindow* window) override;

    samplerapp::SamplerApplication* sampler() const { return samplerApplication; }
    // 1 when the instrument could not be created, else 0.
    int exitStatus() const;

    // The quit question while it is asked (null otherwise).
    Gtk::MessageDialog* quitQuestion() const { return m_quitQuestion; }

private:
    void stopTimers();

    samplerapp::SamplerApplication* samplerApplication = nullptr; // lives until the process ends
    Gtk::MessageDialog* m_quitQuestion = nullptr;
    std::unique_ptr<AudioWatch> m_audioWatch;
    int m_audioWatchTimer = -1;
    std::unique_ptr<StateFollow> m_stateFollow;
    int m_stateFollowTimer = -1;
};

// The quit question's answers.
enum QuitAnswer { kQuitSave = 1, kQuitDiscard = 2, kQuitCancel = 3 };

// Built, not run: the caller runs it.
std::unique_ptr<Gtk::AboutDialog> makeAboutDialog();
// The message that Open and Save as show when neither zenity nor kdialog is there.
void showNoDialogProgramMessage();
// The program's icon at a size, from the copy built into it; empty when it cannot be drawn.
Glib::RefPtr<Gdk::Pixbuf> appIcon(int size);

} // namespace tessiv
