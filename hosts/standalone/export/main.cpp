// The standalone program: a GTK application on X11 around the engine host.
#include <Application.h>
#include <EngineManager.h>
#include <MyApplication.h>

#include <TVK/TimeUtil.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

namespace {
// Registered before main, as the application singleton expects its delegate early.
tessiv::MyApplication* const g_delegate = [] {
    auto delegate = std::make_unique<tessiv::MyApplication>();
    tessiv::MyApplication* raw = delegate.get();
    tessiv::Application::instance().registerDelegate(std::move(delegate));
    return raw;
}();
} // namespace

int main(int argc, char** argv)
{
    EngineArgumentList arguments(argv, argv + argc);
    sendEngineOpcode(KE_ENGINE_APP_ARGUMENTS_SET, &arguments, nullptr, 0, 0, 0, 0.0f);
    SetFileLimits();
    // Under a file-size limit a write fails (EFBIG) and is said, as a full disk's is;
    // SIGXFSZ would end the program with the file half written.
    std::signal(SIGXFSZ, SIG_IGN);
    setenv("GDK_BACKEND", "x11", 1);
    int status = -1;
    tessiv::GTKApplication application;
    if (application.init(argc, argv))
        status = tessiv::gtkApplication()->run();
    if (tessiv::DelegateAdapter* delegate = tessiv::Application::instance().delegate())
        delegate->terminate();
    if (g_delegate->exitStatus() != 0)
        status = g_delegate->exitStatus();
    return status;
}
