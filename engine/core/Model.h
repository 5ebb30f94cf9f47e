// STAND-IN until E2: the engine's interface toward editors, reduced to the view
// registry (attach, detach, count, lookup) and the refresh entry the editors' idle
// calls. Values, texts and custom data for views come with the data interface.
#pragma once

#include "View.h"

#include <TVK/Mutex.h>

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

    // Pushes what changed to every attached view. [user-interface thread]
    virtual void updateViews();
    // False when the view is null or already attached.
    virtual bool addView(View* view);
    // False when the view was not attached.
    virtual bool removeView(View* view);
    virtual View* getView(size_t index);
    virtual size_t getViewCount();
    // Marks every attached view for a complete refresh at the next update.
    void requestFullRefresh();
    bool fullRefreshPending() const { return m_fullRefresh; }

    tessiv::Mutex& viewsMutex() { return m_viewsMutex; }

protected:
    tessiv::Mutex m_viewsMutex{"views mutex", true};
    std::vector<View*> m_views;
    bool m_fullRefresh = false;
};

} // namespace tessiv::Vexa
