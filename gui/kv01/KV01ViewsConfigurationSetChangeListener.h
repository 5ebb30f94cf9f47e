// What a view-configuration set tells the views registered with it: that a host
// now shows another container (host name and content name, "none" for nothing) and
// a descriptive text for the host (for example "empty").
#pragma once

#include <algorithm>
#include <string>
#include <vector>

class KV01ViewConfigurationSet;
class KV01ViewsConfigurationSetChangeListener;

// The side of a set that its listeners tell when they go.
class KV01ConfigurationSetListenerList {
public:
    virtual void forgetListener(KV01ViewsConfigurationSetChangeListener* listener) = 0;

protected:
    ~KV01ConfigurationSetListenerList() = default;
};

class KV01ViewsConfigurationSetChangeListener {
public:
    virtual ~KV01ViewsConfigurationSetChangeListener()
    {
        // A label or menu may go (a reloaded page) while its set stays.
        const std::vector<KV01ConfigurationSetListenerList*> lists = m_listenedSets;
        m_listenedSets.clear();
        for (KV01ConfigurationSetListenerList* list : lists)
            list->forgetListener(this);
    }
    virtual void configurationSetApplied(KV01ViewConfigurationSet* set, const std::string& name,
                                         const std::string& value)
    {
        (void)set, (void)name, (void)value;
    }
    virtual void configurationSetText(KV01ViewConfigurationSet* set, const std::string& name, const std::string& text)
    {
        (void)set, (void)name, (void)text;
    }

    // Kept by the sets themselves.
    void listenedBy(KV01ConfigurationSetListenerList* list)
    {
        if (std::find(m_listenedSets.begin(), m_listenedSets.end(), list) == m_listenedSets.end())
            m_listenedSets.push_back(list);
    }
    void unlistenedBy(KV01ConfigurationSetListenerList* list) { std::erase(m_listenedSets, list); }

private:
    std::vector<KV01ConfigurationSetListenerList*> m_listenedSets;
};
