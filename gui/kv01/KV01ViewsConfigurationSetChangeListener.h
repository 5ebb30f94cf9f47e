// What a view-configuration set tells the views registered with it: that a
// configuration was applied (name and value text) and its descriptive text.
#pragma once

#include <string>

class KV01ViewConfigurationSet;

class KV01ViewsConfigurationSetChangeListener {
public:
    virtual ~KV01ViewsConfigurationSetChangeListener() = default;
    virtual void configurationSetApplied(KV01ViewConfigurationSet* set, const std::string& name,
                                         const std::string& value)
    {
        (void)set, (void)name, (void)value;
    }
    virtual void configurationSetText(KV01ViewConfigurationSet* set, const std::string& name, const std::string& text)
    {
        (void)set, (void)name, (void)text;
    }
};
