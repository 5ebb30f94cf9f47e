// Watches one file (or one folder) with inotify on a thread of its own.
//
// Every event of the watch calls back, also the end of the watch when an editor
// replaces the file by rename, and the watch is then added again on the path, so
// the new file is watched in turn. The callback runs on the watcher's thread and
// always receives the watched name ("" when watching a folder); callers hand over
// to their own threads.
//
// A tree watch (the Tree constructor) follows a folder and every folder below it,
// also those made later: a file or folder made, written, removed or moved calls back
// once per batch of events, with "". Gone folders drop out; a folder that cannot be
// watched (no room for watches) says so once and the rest stays watched.
//
// Life: create with new (the thread starts at once, also when the set-up failed),
// stop with die, then forget the pointer: the end of the thread deletes the object.
#pragma once

#include <TVK/Strings.h>
#include <TVK/ThreadDetached.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

namespace tessiv {

class FolderWatcher : public ThreadDetached {
public:
    using Callback = void (*)(const char* name, void* context);

    // Watches folder + "/" + names[0], or the folder itself with no names; further
    // names are not used.
    FolderWatcher(const vktstring& folder, const std::vector<vktstring>& names, Callback callback,
                  void* context);
    struct Tree {};
    FolderWatcher(const vktstring& folder, Callback callback, void* context, Tree);
    ~FolderWatcher() override;

    // Stops the thread and returns once it has left its loop. The integer must stay
    // alive until die returns; the watcher must not be used afterwards.
    void die(int32_t* done);

    bool hasFailed() const { return m_failed; }

    void onExit() override {}
    void* entry() override;

private:
    void setUp();
    void closeDescriptors();
    // Tree watch: adds the folder and the folders below it.
    void watchTree(const vktstring& folder);
    bool readTreeEvents(char* buffer, std::size_t size);

    vktstring m_folder;
    std::vector<vktstring> m_names;
    Callback m_callback;
    void* m_context;
    std::atomic<int32_t> m_stopRequested{0};
    std::atomic<int32_t*> m_doneFlag{nullptr};
    int m_inotifyFd = -1;
    int m_epollFd = -1;
    // Readable once die has asked the thread to stop; never drained.
    int m_stopFd = -1;
    int m_watchDescriptor = -1;
    vktstring m_watchedName;
    vktstring m_watchedPath;
    bool m_failed = false;
    bool m_started = false;
    bool m_tree = false;
    bool m_treeLimitLogged = false;
    // Tree watch: descriptor to folder path.
    std::map<int, vktstring> m_treeFolders;
};

} // namespace tessiv
