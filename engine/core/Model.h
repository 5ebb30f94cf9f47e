// The engine's side of its editors: widgets write values, commands and parameter
// gestures into a Model, and the Model keeps the list of open views. Views are never
// called on the engine's own initiative: an editor's idle calls updateViews, which
// refreshes a newly added (or re-marked) view completely and every other view with
// what changed since the last pass.
//
// Everything here runs on the host's user-interface thread. The views lock is not
// recursive and updateViews holds it for the whole pass, so a view must not add or
// remove views from inside a refresh.
#pragma once

#include "View.h"

#include <TVK/Mutex.h>
#include <TVK/Strings.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tessiv::Vexa {

// What an editor holds of its engine: the engine's first base.
class ControllerListener {
public:
    virtual ~ControllerListener() = default;
};

class Model : public ControllerListener {
public:
    Model() = default;
    ~Model() override = default;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // One pass over the views, in registration order, under the views lock.
    virtual void updateViews();
    // A bound control changed; answers the new change count.
    virtual float setValue(uint64_t dataId, float value) = 0;
    // A text command; false when it failed (a save that wrote no file among them).
    virtual bool onCTRLCommand(uint64_t dataId, const vktstring& text, const vktstring& value, int64_t number) = 0;
    // Why the last command that answered false failed, in words for the user; empty
    // when the engine has none (the caller then says what it can see itself).
    virtual vktstring commandRefusal() const { return {}; }
    // The user starts and ends dragging a control.
    virtual void beginEdit(uint64_t dataId) { (void)dataId; }
    virtual void endEdit(uint64_t dataId) { (void)dataId; }
    // Registers the view for a complete refresh; false when null or already there.
    virtual bool addView(View* view);
    // Drops the first registration; false when the view was not registered.
    virtual bool removeView(View* view);
    virtual View* getView(size_t index);
    virtual size_t getViewCount();
    virtual void refreshViewCompletely(View* view) = 0;
    virtual void refreshView(View* view) = 0;
    // The MIDI input that plays this instance alone (the editor's "MIDI in"), by the
    // device number of the process's MIDI service; -1 for none. False when it cannot
    // be opened. A model that plays no device of its own leaves the editor to the
    // service's single input.
    virtual bool playsOwnMIDIInput() const { return false; }
    virtual bool chooseMIDIInput(int64_t deviceNumber)
    {
        (void)deviceNumber;
        return false;
    }
    virtual int64_t midiInput() const { return -1; }

    // Marks every registered view for a complete refresh at the next pass.
    void requestFullRefresh();
    // True from requestFullRefresh (or an addView) until the next updateViews.
    bool fullRefreshPending() const { return m_fullRefresh; }

    tessiv::Mutex& viewsMutex() { return m_viewsMutex; }

protected:
    struct ViewEntry {
        View* view;
        bool needsCompleteRefresh;
    };

    // Ranks above the engine mutex; the whole order is written beside Engine::m_mutex.
    tessiv::Mutex m_viewsMutex{"views mutex"};
    std::vector<ViewEntry> m_views;
    bool m_fullRefresh = false;
};

} // namespace tessiv::Vexa
