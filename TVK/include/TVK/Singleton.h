// Process-wide service reached through its class: Service::instance().
//
// instance() creates the object on first use under a lock; a call made on the same
// thread while the object is being built gets null rather than a second instance.
// destroy() deletes it; forget() only lets go of it (threads that delete themselves).
// After either, instance() creates a new one. An object that is deleted by any other
// way also lets go of itself, so instance() never hands out a destroyed object.
#pragma once

#include <mutex>

template <typename T>
class Singleton {
public:
    static T* instance()
    {
        std::lock_guard<std::recursive_mutex> lock(s_lock);
        if (!s_instance && !s_creating) {
            s_creating = true;
            T* created = new T();
            s_instance = created;
            s_base = created;
            s_creating = false;
        }
        return s_instance;
    }

    // The object when one exists, never creating one: for code that may run after
    // the service was stopped and must not start it again.
    static T* existing()
    {
        std::lock_guard<std::recursive_mutex> lock(s_lock);
        return s_instance;
    }

    static void destroy()
    {
        T* doomed = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(s_lock);
            if (s_creating)
                return;
            doomed = s_instance;
            clear();
        }
        delete doomed;
    }

    static void forget()
    {
        std::lock_guard<std::recursive_mutex> lock(s_lock);
        if (!s_creating)
            clear();
    }

protected:
    Singleton() = default;
    ~Singleton()
    {
        std::lock_guard<std::recursive_mutex> lock(s_lock);
        if (s_base == this)
            clear();
    }
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

private:
    static void clear()
    {
        s_instance = nullptr;
        s_base = nullptr;
    }

    // Recursive so that a constructor asking for its own instance gets null instead
    // of a deadlock.
    static inline std::recursive_mutex s_lock;
    static inline T* s_instance = nullptr;
    // The same object seen as this base, compared by the destructor once the derived
    // part is already gone.
    static inline const Singleton* s_base = nullptr;
    static inline bool s_creating = false;
};
