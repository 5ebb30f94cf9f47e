#include "MyApplication.h"

#include "PreferencesDialog.h"
#include "RunLoop.h"

namespace tessiv {

namespace {
ShellEditorHost g_editorHost;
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
    if (samplerApplication != nullptr)
        samplerApplication->onLoadChunk();
}

void MyApplication::saveAs()
{
    if (samplerApplication != nullptr)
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
