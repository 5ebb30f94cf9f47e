/*
 * Runs the sampler application inside the GTK shell and decides what happens to unsaved work and
 * to the audio around it. launch creates the sampler application, then the audio watch and the
 * signal sources; terminate takes these down again before it stores the device settings. Quit and
 * open share one question, askToSave, and continue at once or from a callback after a save. Modal
 * dialogs go through runModal, whose list lets a signal end them from within their own nested
 * loops. Since those loops keep dispatching events, canQuit and open can be called again while a
 * question is still on screen.
 */
#include "MyApplication.h"

#include "AppIcon.h"
#include "Messages.h"
#include "PreferencesDialog.h"
#include "RunLoop.h"

#include <TVK/Dialogs.h>
#include <TVK/Log.h>

#include <gdkmm/pixbufloader.h>
#include <glib-unix.h>
#include <gtkmm/messagedialog.h>

#include <algorithm>
#include <csignal>

namespace tessiv {

namespace {
constexpr const char* kTitle = samplerapp::SamplerApplication::kProductName;

// Returning G_SOURCE_CONTINUE keeps the source installed, so the id in m_signalSources stays valid
// for stopTimers to remove, and a second TERM is handled too.
gboolean endByTerm(gpointer self)
{
    static_cast<MyApplication*>(self)->endBySignal(SIGTERM);
    return G_SOURCE_CONTINUE;
}

gboolean endByHangUp(gpointer self)
{
    static_cast<MyApplication*>(self)->endBySignal(SIGHUP);
    return G_SOURCE_CONTINUE;
}
// Handed out by address in launch; static storage keeps that address valid until the process
// exits.
ShellEditorHost g_editorHost;

// False, with the message on screen, when no file dialog could show.
bool dialogCanShow()
{
    if (hasDialogProgram())
        return true;
    showNoDialogProgramMessage();
    return false;
}
} // namespace

void showNoDialogProgramMessage() { showMessage(kTitle, noDialogProgramText(), MessageKind::Info); }

// Callers must test the result: without an SVG loader, or with data it refuses, gdk-pixbuf throws
// and an empty pointer comes back, so the program goes on without an icon.
Glib::RefPtr<Gdk::Pixbuf> appIcon(int size)
{
    try {
        auto loader = Gdk::PixbufLoader::create("svg");
        // The size has to be set before the data is written; once the loader has prepared the
        // image it ignores a new size.
        loader->set_size(size, size);
        // The - 1 leaves out the terminating null, which is not part of the SVG text.
        loader->write(reinterpret_cast<const guint8*>(kAppIconSvg), sizeof kAppIconSvg - 1);
        // close ends the parsing and throws on incomplete data, so it comes before the pixbuf is
        // taken.
        loader->close();
        return loader->get_pixbuf();
    } catch (const Glib::Error& e) {
        logWarning("cannot draw the program's icon: ", std::string(e.what()));
        return {};
    }
}

EditorWindow* ShellEditorHost::createWindow(int x, int y, int width, int height, const std::string& title)
{
    return createAppWindow(x, y, width, height, title);
}

// The tessiv:: here is needed: inside the member, the plain name would find the member itself and
// call it without end. The same holds for setFileDialogManager and showMessage below.
void ShellEditorHost::watchFd(FDListener* listener, int fd) { tessiv::watchFd(listener, fd); }
void ShellEditorHost::unwatchFd(FDListener* listener, int fd) { tessiv::unwatchFd(listener, fd); }

int ShellEditorHost::addTimer(TimerListener* listener, unsigned intervalMs)
{
    return addRunLoopTimer(listener, intervalMs);
}

bool ShellEditorHost::removeTimer(TimerListener* listener, int timerId)
{
    return removeRunLoopTimer(listener, timerId);
}

void ShellEditorHost::setFileDialogManager(PFileDialogManager* manager) { tessiv::setFileDialogManager(manager); }

// Passes no kind, so what comes through the host is shown as MessageKind::Error, the default.
void ShellEditorHost::showMessage(const std::string& title, const std::string& text)
{
    tessiv::showMessage(title, text);
}

MyApplication::MyApplication()
{
    name = "simple_standalone";
    version = "1.0.0";
    applicationId = "com.tessiv.quorvella.Daskell";
}

MyApplication::~MyApplication() { stopTimers(); }

// May run twice, from terminate and again from the destructor: -1 and 0 mark what is not
// registered, so the second run does nothing. It also copes with a launch that returned early.
void MyApplication::stopTimers()
{
    // terminate stops it in the program: the run loop goes before the delegate at exit.
    if (m_audioWatchTimer != -1)
        removeRunLoopTimer(m_audioWatch.get(), m_audioWatchTimer);
    m_audioWatchTimer = -1;
    for (unsigned& source : m_signalSources) {
        if (source != 0)
            g_source_remove(source);
        source = 0;
    }
}

void MyApplication::launch()
{
    setCurrentWindowListener(this);
    setEditorHost(&g_editorHost);
    if (const auto icon = appIcon(64))
        Gtk::Window::set_default_icon(icon);
    samplerApplication = new samplerapp::SamplerApplication();
    // Set before loadDeviceSettings, so that what the sampler application reports through the sink
    // while loading can already be shown.
    samplerApplication->setMessageSink(
        [](const std::string& title, const std::string& text) { showMessage(title, text); });
    // The string must read on from "is running but", as it is put into the middle of the sentence.
    if (!silentFirstInstance.empty()) {
        std::string text = "Another ";
        text.append(kTitle).append(" is running but ").append(silentFirstInstance);
        text.append(", so this one starts on its own. The audio device may be busy with the other one.");
        showMessage(kTitle, text, MessageKind::Info);
    }
    samplerApplication->loadDeviceSettings();
    // Leaves before the watch and the signal sources exist; exitStatus then gives 1.
    if (samplerApplication->startFailed()) {
        Application::instance().quit();
        return;
    }
    m_audioWatch = std::make_unique<AudioWatch>(samplerApplication);
    m_audioWatchTimer = addRunLoopTimer(m_audioWatch.get(), AudioWatch::kIntervalMs);
    // Into the main loop, not a handler: the work is the quit's.
    m_signalSources[0] = g_unix_signal_add(SIGTERM, endByTerm, this);
    m_signalSources[1] = g_unix_signal_add(SIGHUP, endByHangUp, this);
}

// Example: the first check reads a count of 100 and sets m_still to 0; the next two read 100 again
// and make it 1, then 2, which reports. A count of 101 would set it back to 0 and clear
// m_reported, so a later standstill is reported anew.
void AudioWatch::onTimer(int)
{
    uint8_t playing = 0;
    uint64_t count = 0;
    if (sendEngineOpcode(KE_ENGINE_AUDIO_ISPLAYING, &playing, &count, 0, 0, 0, 0.0f) != 0 || playing == 0) {
        // Stopped on purpose (Preferences) or never started: that start said so.
        m_still = -1;
        m_reported = false;
        return;
    }
    // At -1 the comparison with m_last is skipped: after a stop, m_last belongs to the earlier
    // run, and an equal count would prove nothing.
    m_still = m_still >= 0 && count == m_last ? m_still + 1 : 0;
    m_last = count;
    if (m_still == 0)
        m_reported = false;
    if (m_still < 2 || m_reported)
        return;
    m_reported = true;
    int32_t id = -1;
    std::string name;
    // When the engine gives no id, or the id has no name, the text becomes "The audio device in
    // use stopped playing".
    sendEngineOpcode(KE_ENGINE_AUDIODEVICE_GET, &id, nullptr, 0, 0, 0, 0.0f);
    if (m_sampler == nullptr || !m_sampler->findAudioDeviceName(id, name))
        name = "in use";
    logError("audio device ", name, " stopped asking for sound");
    showMessage(kTitle, "The audio device " + name + " stopped playing: it may have been unplugged, or "
                        "its sound server has ended. Choose a device in Audio/MIDI Preferences; "
                        "closing them starts the audio again.");
}

void MyApplication::terminate()
{
    stopTimers();
    if (samplerApplication != nullptr)
        samplerApplication->saveDeviceSettings();
}

// Also 0 before launch has created the sampler application.
int MyApplication::exitStatus() const
{
    return samplerApplication != nullptr && samplerApplication->startFailed() ? 1 : 0;
}

// Returns a QuitAnswer, or GTK's own negative response when the dialog is closed or ended by
// endBySignal. Callers therefore test for kQuitSave and kQuitDiscard and treat everything else as
// cancel.
int MyApplication::askToSave(const char* road, const std::string& what, const char* discardLabel)
{
    // A chooser's answer must not land under the question (nor load in behind it).
    samplerApplication->endChooser();
    const std::string file = samplerApplication->sessionFile();
    const std::string text = file.empty() ? "The session has changes that are not saved."
                                          : "The session has changes that are not saved in " + file + ".";
    // The first false turns markup off, so a file name with & or < in it is shown as it is.
    Gtk::MessageDialog question(text + "\nSave them before " + what + "?", false, Gtk::MESSAGE_QUESTION,
                                Gtk::BUTTONS_NONE, true);
    question.set_title(kTitle);
    question.add_button("_Cancel", kQuitCancel);
    question.add_button(discardLabel, kQuitDiscard);
    question.add_button(file.empty() ? "_Save as..." : "_Save", kQuitSave);
    question.set_default_response(kQuitSave);
    const auto& windows = Application::instance().windows();
    if (!windows.empty()) {
        question.set_transient_for(windows.front()->gtkWindow());
        question.set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
    }
    logInfo(road, ": asking whether to save the changed session");
    // Points to a local, so it is cleared as soon as the loop ends. While set, it makes canQuit
    // and open refuse a second question.
    m_quitQuestion = &question;
    const int answer = runModal(question);
    m_quitQuestion = nullptr;
    question.hide();
    logInfo(road, ": answer ", answer);
    return answer;
}

// The dialog leaves the list before this returns, because callers keep their dialogs as locals:
// endBySignal must not find one that is already destroyed.
int MyApplication::runModal(Gtk::Dialog& dialog)
{
    m_modals.push_back(&dialog);
    const int answer = dialog.run();
    m_modals.erase(std::remove(m_modals.begin(), m_modals.end(), &dialog), m_modals.end());
    return answer;
}

// True lets the quit go on now. False can also mean "later": with no session file yet, the save
// chooser is started and its callback quits once the file is written.
bool MyApplication::canQuit()
{
    if (m_quitQuestion != nullptr)
        return false; // already asking
    if (samplerApplication == nullptr)
        return true;
    if (!samplerApplication->hasUnsavedChanges())
        return true;
    const int answer = askToSave("quit", "quitting", "_Quit without saving");
    if (answer == kQuitDiscard)
        return true;
    if (answer != kQuitSave)
        return false;
    // A failed write returns false, so the program stays open with its changes.
    if (!samplerApplication->sessionFile().empty())
        return samplerApplication->saveToSessionFile();
    // Quits once the chosen file is written; a cancelled or failed save keeps it running.
    if (!dialogCanShow())
        return false;
    // Set before onSaveChunk, so the callback is in place when the save ends.
    samplerApplication->setSaveAsFinished([](bool saved) {
        if (saved)
            Application::instance().quit();
    });
    samplerApplication->onSaveChunk();
    return false;
}

// Can run inside a dialog's nested loop, with askToSave or showPreferences still on the stack. A
// question ended this way counts as cancelled in canQuit, but the quit below does not ask canQuit.
void MyApplication::endBySignal(int signal)
{
    logInfo(signal == SIGHUP ? "HUP" : "TERM", ": ending as the quit does, without asking");
    if (samplerApplication != nullptr)
        samplerApplication->endChooser();
    // Each nested loop ends with its dialog; the main loop then ends, and the
    // settings are stored after it as after a quit.
    for (Gtk::Dialog* dialog : std::vector<Gtk::Dialog*>(m_modals.rbegin(), m_modals.rend()))
        dialog->response(Gtk::RESPONSE_DELETE_EVENT);
    if (gtkApplication())
        gtkApplication()->quit();
}

std::unique_ptr<Gtk::AboutDialog> makeAboutDialog()
{
    auto about = std::make_unique<Gtk::AboutDialog>();
    about->set_version(std::to_string(2124));
    about->set_program_name(kTitle);
    about->set_comments("This version number is for the standalone application,\nnot the product.");
    if (const auto icon = appIcon(128))
        about->set_logo(icon);
    return about;
}

void MyApplication::showAbout()
{
    auto about = makeAboutDialog();
    runModal(*about);
}

// The dialog object stops the audio when constructed and starts it again when it goes out of scope
// here, after the loop has ended. It is run through runModal rather than its own run, so that a
// signal can end it.
void MyApplication::showPreferences()
{
    PreferencesDialog dialog;
    dialog.setChoiceListener([this](samplerapp::AudioChoice choice) {
        if (samplerApplication != nullptr)
            samplerApplication->choiceMade(choice);
    });
    runModal(dialog.build());
}

// The check for a dialog program comes before the question, so the user is not asked about saving
// when no chooser could follow.
void MyApplication::open()
{
    if (samplerApplication == nullptr || m_quitQuestion != nullptr || !dialogCanShow())
        return;
    if (!samplerApplication->hasUnsavedChanges()) {
        samplerApplication->onLoadChunk();
        return;
    }
    const int answer = askToSave("open", "opening another session", "_Open without saving");
    if (answer == kQuitDiscard) {
        samplerApplication->onLoadChunk();
    } else if (answer == kQuitSave && !samplerApplication->sessionFile().empty()) {
        // Loading would replace the session, so it waits for a save that succeeded.
        if (samplerApplication->saveToSessionFile())
            samplerApplication->onLoadChunk();
    } else if (answer == kQuitSave) {
        // The open chooser follows once the chosen file is written.
        samplerApplication->setSaveAsFinished([this](bool saved) {
            if (saved && samplerApplication != nullptr)
                samplerApplication->onLoadChunk();
        });
        samplerApplication->onSaveChunk();
    }
}

void MyApplication::saveAs()
{
    if (samplerApplication != nullptr && dialogCanShow()) {
        // Drops a callback left by an earlier quit or open, which would otherwise quit or open a
        // chooser after this plain save.
        samplerApplication->setSaveAsFinished(nullptr);
        samplerApplication->onSaveChunk();
    }
}

void MyApplication::saveAsDefault()
{
    if (samplerApplication != nullptr)
        samplerApplication->saveAsDefault();
}

// Ignored until launch has created the sampler application.
void MyApplication::setFileDialogManager(PFileDialogManager* manager)
{
    if (samplerApplication != nullptr)
        samplerApplication->setFileDialogManager(manager);
}

void MyApplication::windowClosed(AppWindow* window) { Application::instance().destroyWindow(window); }

// A message shown during launch can be older than the window, so it is placed again when a window
// appears.
void MyApplication::windowMapped(AppWindow* window) { placeMessagesOver(window->gtkWindow()); }

} // namespace tessiv
