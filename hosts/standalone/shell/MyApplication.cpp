#include "MyApplication.h"

#include "PreferencesDialog.h"
#include "RunLoop.h"

#include <TVK/Dialogs.h>

#include <gtkmm/messagedialog.h>

namespace tessiv {

namespace {
ShellEditorHost g_editorHost;
Gtk::MessageDialog* g_noDialogMessage = nullptr; // lives until the process ends, as GTK does

// False, with the message on screen, when no file dialog could show.
bool dialogCanShow()
{
    if (hasDialogProgram())
        return true;
    showNoDialogProgramMessage();
    return false;
}
} // namespace

Gtk::MessageDialog& showNoDialogProgramMessage()
{
    // One window, shown again by a later request; it leaves the main loop running.
    if (!g_noDialogMessage) {
        g_noDialogMessage =
            new Gtk::MessageDialog(noDialogProgramText(), false, Gtk::MESSAGE_INFO, Gtk::BUTTONS_OK, false);
        g_noDialogMessage->set_title("quorvella Daskell");
        g_noDialogMessage->signal_response().connect([](int) { g_noDialogMessage->hide(); });
    }
    if (!Application::instance().windows().empty())
        g_noDialogMessage->set_transient_for(Application::instance().windows().front()->gtkWindow());
    g_noDialogMessage->show();
    g_noDialogMessage->present();
    return *g_noDialogMessage;
}

EditorWindow* ShellEditorHost::createWindow(int x, int y, int width, int height, const std::string& title)
{
    return createAppWindow(x, y, width, height, title);
}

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

MyApplication::MyApplication()
{
    name = "simple_standalone";
    version = "1.0.0";
    applicationId = "com.tessiv.quorvella.Daskell";
}

void MyApplication::launch()
{
    setCurrentWindowListener(this);
    setEditorHost(&g_editorHost);
    samplerApplication = new samplerapp::SamplerApplication();
    samplerApplication->loadDeviceSettings();
    if (samplerApplication->startFailed())
        Application::instance().quit();
}

void MyApplication::terminate()
{
    if (samplerApplication != nullptr)
        samplerApplication->saveDeviceSettings();
}

int MyApplication::exitStatus() const
{
    return samplerApplication != nullptr && samplerApplication->startFailed() ? 1 : 0;
}

std::unique_ptr<Gtk::AboutDialog> makeAboutDialog()
{
    auto about = std::make_unique<Gtk::AboutDialog>();
    about->set_version(std::to_string(2124));
    about->set_program_name("quorvella Daskell");
    about->set_comments("This version number is for the standalone application,\nnot the product!\n"
                        "See settings tab for specific details.");
    return about;
}

void MyApplication::showAbout()
{
    auto about = makeAboutDialog();
    about->run();
}

void MyApplication::showPreferences()
{
    PreferencesDialog dialog;
    dialog.run();
}

void MyApplication::open()
{
    if (samplerApplication != nullptr && dialogCanShow())
        samplerApplication->onLoadChunk();
}

void MyApplication::saveAs()
{
    if (samplerApplication != nullptr && dialogCanShow())
        samplerApplication->onSaveChunk();
}

void MyApplication::saveAsDefault()
{
    if (samplerApplication != nullptr)
        samplerApplication->saveAsDefault();
}

void MyApplication::setFileDialogManager(PFileDialogManager* manager)
{
    if (samplerApplication != nullptr)
        samplerApplication->setFileDialogManager(manager);
}

void MyApplication::windowClosed(AppWindow* window) { Application::instance().destroyWindow(window); }

} // namespace tessiv
