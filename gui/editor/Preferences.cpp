// Preferences in the JSON configuration store, and the entry switches of the file
// and preset menus.
#include "XMLGUIEditor.h"

#include "BankText.h"
#include "BuilderReading.h"
#include "Setup.h"

#include <TVK/Config.h>

#include <tinyxml.h>

#include <cstdio>

namespace {

// The store's own level runs the other way round: user 0, system 1.
bool storeLevel(int32_t level, tessiv::CONFIG_LEVEL& out)
{
    // Any level but 1 and 0 returns false and leaves out unassigned, so callers must test the
    // result before they use the store.
    if (level == 1)
        out = tessiv::CONFIG_USER;
    else if (level == 0)
        out = tessiv::CONFIG_SYSTEM;
    else
        return false;
    return true;
}

// The nine switches in reading order, with their bits.
struct Switch {
    const char* name;
    uint32_t bit;
};
constexpr Switch kSwitches[] = {
    {"entry_empty", 0x001},  {"entry_reload", 0x002},      {"entry_import", 0x004},
    {"entry_export", 0x100}, {"entry_load", 0x010},        {"entry_save", 0x020},
    {"entry_whitelisted", 0x040}, {"entry_saveasdefault", 0x008}, {"entry_init", 0x080},
};

template <typename Read> void readSwitches(uint32_t& bits, Read&& read)
{
    // Starting from zero drops every bit that the table doesn't list.
    uint32_t out = 0;
    for (const Switch& s : kSwitches) {
        // The present state goes in as the default, so a reader that leaves value untouched keeps
        // the switch as it was.
        int value = (bits & s.bit) ? int(s.bit) : 0;
        read(s.name, value);
        // Zero or a negative number clears the switch. With bits 0x003, a reader that gives 0 for
        // entry_reload and leaves the rest alone ends with 0x001.
        if (value > 0)
            out |= s.bit;
    }
    bits = out;
}

} // namespace

// Domain 0 is a fixed name, while domain 1 is built from the setup's vendor and product, both
// empty strings when there is no setup. Other domains return false and leave out as it was.
bool XMLGUIEditor::prefsDomain(int32_t domain, vktstring& out) const
{
    if (domain == 0) {
        out = "Tessiv/Castine";
        return true;
    }
    if (domain != 1)
        return false;
    const vktstring product = m_setup ? m_setup->getProperty("product") : vktstring();
    const vktstring vendor = m_setup ? m_setup->getProperty("vendor") : vktstring();
    out = makeProductDomain(vendor, product);
    return true;
}

bool XMLGUIEditor::setIntPref(int32_t level, int32_t domain, const vktstring& key, int32_t value)
{
    tessiv::CONFIG_LEVEL store;
    vktstring name;
    // A bad level or domain ends here, before the store or a bound view is touched.
    if (!storeLevel(level, store) || !prefsDomain(domain, name))
        return false;
    const bool stored = setConfigInt(name, key, value, store);
    // The views follow the choice even when the file cannot take it.
    const auto views = m_prefViews.equal_range({level, domain, key});
    // Only views bound under this exact level, domain and key follow, and any non-zero value shows
    // them, -1 included.
    for (auto it = views.first; it != views.second; ++it)
        it->second->setVisible(value != 0);
    return stored;
}

bool XMLGUIEditor::bindViewToPref(CView* view, const std::string& address)
{
    int32_t level = 0, domain = 0;
    std::string key;
    if (!view || !tessiv::editor::parsePrefs(address, level, domain, key))
        return false;
    int32_t value = 0;
    // The result is not tested: for an unsupported level or domain value stays 0 and the view
    // starts hidden.
    getIntPref(level, domain, key, value);
    view->setVisible(value != 0);
    // The key must be the same triple that setIntPref looks up, or later writes would not reach
    // the view.
    m_prefViews.emplace(std::make_tuple(level, domain, key), view);
    return true;
}

bool XMLGUIEditor::getIntPref(int32_t level, int32_t domain, const vktstring& key, int32_t& value)
{
    tessiv::CONFIG_LEVEL store;
    vktstring name;
    // The order matters: the first two calls fill store and name, and the short circuit keeps the
    // last from reading them unset.
    return storeLevel(level, store) && prefsDomain(domain, name) && getConfigInt(name, key, value, store);
}

bool XMLGUIEditor::setStringPref(int32_t level, int32_t domain, const vktstring& key, const vktstring& value)
{
    tessiv::CONFIG_LEVEL store;
    vktstring name;
    return storeLevel(level, store) && prefsDomain(domain, name) && setConfigString(name, key, value, store);
}

bool XMLGUIEditor::getStringPref(int32_t level, int32_t domain, const vktstring& key, vktstring& value)
{
    tessiv::CONFIG_LEVEL store;
    vktstring name;
    return storeLevel(level, store) && prefsDomain(domain, name) && getConfigString(name, key, value, store);
}

void XMLGUIEditor::readFileMenuEntries(uint32_t& bits, const TiXmlElement& element)
{
    readSwitches(bits, [&](const char* name, int& value) {
        // Text that doesn't start with a number, such as "yes", converts nothing, so the switch
        // keeps its state just as with a missing attribute.
        if (const char* text = element.Attribute(name))
            std::sscanf(text, "%d", &value);
    });
}

void XMLGUIEditor::readPresetMenuEntries(uint32_t& bits, const TiXmlElement& element, const StyleList& styles) const
{
    // Same switches as the file menu, but each value is looked up with the element's styles as
    // well.
    readSwitches(bits, [&](const char* name, int& value) { getStyledIntAttribute(element, styles, name, value); });
}
