// The object of type T that is open on the calling thread, one per type. A
// thread-specific key, not a thread_local: the libraries hosts load carry only a few
// bytes of initial-exec thread-local storage (the log's audio-thread mark), never the
// kind a new audio thread's first use would allocate, and one per type is not a few.
#pragma once

#include <pthread.h>

namespace tessiv {

template <typename T> class ThreadCurrent {
public:
    static T* get()
    {
        Key& k = key();
        return k.ok ? static_cast<T*>(pthread_getspecific(k.key)) : nullptr;
    }
    static void set(T* open)
    {
        Key& k = key();
        if (k.ok)
            pthread_setspecific(k.key, open);
    }

private:
    struct Key {
        pthread_key_t key{};
        bool ok = pthread_key_create(&key, nullptr) == 0;
        ~Key()
        {
            if (ok)
                pthread_key_delete(key);
        }
    };
    static Key& key()
    {
        static Key k;
        return k;
    }
};

} // namespace tessiv
