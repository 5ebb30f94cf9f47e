// Helpers shared by the catalogue's source files.
#pragma once

#include <TVK/Log.h>
#include <TVK/Mutex.h>
#include <TVK/Strings.h>

class PopupModalDialogManager;

namespace tessiv::Vexa::catalogue {

// Holds the catalogue's mutex for a scope. When it cannot be taken the operation
// must fail rather than touch the maps unguarded.
class Lock {
public:
    Lock(tessiv::Mutex& mutex, const char* operation, const char* owner = "BankManager")
        : m_mutex(mutex), m_held(mutex.lock())
    {
        if (!m_held)
            logError(owner, "::", operation, " could not lock ", mutex.name());
    }
    ~Lock()
    {
        if (m_held)
            m_mutex.unlock();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    bool held() const { return m_held; }

private:
    tessiv::Mutex& m_mutex;
    bool m_held;
};

// An information box on the given manager, else on the process-wide message
// manager, else as the detached box. Title and text stay separate arguments.
void showMessage(PopupModalDialogManager* manager, const vktstring& title, const vktstring& text);

} // namespace tessiv::Vexa::catalogue
