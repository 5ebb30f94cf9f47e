/*
 * Keeps track of which named panel sits in which host and moves panels when a configuration is
 * applied or modulation links arrive. Both KVViewConfiguration::apply and updateFromLinks follow
 * one sequence: take the panel out of its holder, evict what the new host shows, add the panel,
 * record the placement. Panels taken out of the tree go on the detached list, whose references
 * releaseContainers later drops, so the tree, the placements and that list have to change
 * together. Recording or clearing a placement tells the configuration set named after the host.
 * Contextual versions are tracked apart, in the context links.
 */
#include "KV01ViewContainerManager.h"

#include "KV01ModulationLinksDataSourceDestinations.h"
#include "KV01ViewContainer.h"

#include <TVK/Strings.h>

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <set>

// Makes the key under which containers, sets, configurations, placements and context links are
// filed, so "Page" and "PAGE" meet in one entry.
std::string upperName(const std::string& name)
{
    std::string out;
    toUpperCase(name, out);
    return out;
}

namespace {

bool isNone(const std::string& upper) { return upper == "NONE"; }

// A container never goes into itself or into one of its own children.
bool canHold(const CViewContainer* host, const CView* view)
{
    // Climbs from the host to the root. If A holds B, asking whether B can hold A meets A on the
    // second step and gives false; a null host gives true.
    for (const CView* v = host; v;) {
        if (v == view)
            return false;
        // A panel waiting in a container that is not attached has no parent view yet, so its
        // holder is followed instead; otherwise a loop among detached panels would go unseen.
        const auto* panel = dynamic_cast<const KV01ViewContainer*>(v);
        v = panel ? static_cast<const CView*>(panel->holder()) : v->getParentView();
    }
    return true;
}

// Source and destination of one line ("source"/"SOURCE", "destination"/"DESTINATION").
bool parseLink(const std::string& line, std::string& source, std::string& destination)
{
    // Cleared first because callers reuse the same two strings from line to line.
    // "source=LFO;destination=PAN" gives LFO and PAN; a line that lacks either is refused at the
    // end, and a repeated key keeps its last value.
    source.clear();
    destination.clear();
    std::vector<std::string> items;
    splitString(line, ";", items);
    for (const std::string& item : items) {
        const size_t eq = item.find('=');
        const std::string key = eq == std::string::npos ? item : item.substr(0, eq);
        const std::string value = eq == std::string::npos ? item : item.substr(eq + 1);
        if (key == "source" || key == "SOURCE")
            source = value;
        else if (key == "destination" || key == "DESTINATION")
            destination = value;
    }
    return !source.empty() && !destination.empty();
}

std::string formatF(double v)
{
    char text[512];
    std::snprintf(text, sizeof text, "%f", v);
    return text;
}

// Several links' defines for one key; keys the merge does not know go.
bool mergeDefine(const std::string& key, const std::vector<std::string>& values, std::string& out)
{
    // A define given by just one of the links passes unchanged, whatever its key. The list must
    // not be empty, which holds because the caller creates it with its first value.
    if (values.size() == 1) {
        out = values.front();
        return true;
    }
    if (key == "VMIN" || key == "VMINDISPLAY" || key == "VMAX" || key == "VMAXDISPLAY") {
        const bool lowest = key == "VMIN" || key == "VMINDISPLAY";
        // Each bound starts at the far end so that the first number read replaces it: VMIN of 0.2
        // and 0.5 gives 0.200000, VMAX gives 0.500000. Text that is no number is passed over.
        double result = lowest ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
        for (const std::string& value : values) {
            double v = 0;
            if (stringToDouble(value.c_str(), &v))
                result = lowest ? std::min(result, v) : std::max(result, v);
        }
        out = formatF(result);
        return true;
    }
    if (key == "STEPMODES" || key == "BITMODE") {
        const long first = std::strtol(values.front().c_str(), nullptr, 10);
        if (first != 0) {
            char text[32];
            std::snprintf(text, sizeof text, "%d", int(first));
            out = text;
        } else {
            out = values.front();
        }
        return true;
    }
    if (key == "BGCOLOR") {
        out = values.front();
        return true;
    }
    return false;
}

} // namespace

// ---- configurations and sets ----------------------------------------------------------

KVViewConfiguration::KVViewConfiguration(const std::string& name, KV01ViewContainerManager* manager)
    : m_name(name), m_manager(manager)
{
}

bool KVViewConfiguration::addAssociation(const std::string& container, const std::string& containee,
                                         const std::map<std::string, std::string>& defines)
{
    KV01ViewAssoc assoc{upperName(container), upperName(containee), defines};
    // Names are compared upper-cased and defines are not compared, so the same pair with other
    // defines is refused and the first defines stay.
    for (const KV01ViewAssoc& a : m_associations)
        if (a.container == assoc.container && a.containee == assoc.containee)
            return false;
    m_associations.push_back(std::move(assoc));
    return true;
}

// Before the container leaves its old host, so that its removal leaves the shown
// contextual version where it is.
void KVViewConfiguration::applyKeepContextual(KV01ViewContainer* view, const std::string& containee) const
{
    if (!m_keepContextual || !view || !view->isContextualShown())
        return;
    // The first association that names the containee decides: a real container keeps the
    // contextual version shown, NONE does not ask for it.
    for (const KV01ViewAssoc& a : m_associations)
        if (a.containee == containee) {
            if (!isNone(a.container))
                view->setKeepContextual(true);
            return;
        }
}

// Carries out the associations in order, each seeing the tree the ones before it left. Say A shows
// X and the association is A with Y: Y leaves its holder and is listed as detached, X is evicted
// from A and listed, then Y is taken off the list, added to A and recorded. Names that are not
// found are not errors; the result is true either way.
bool KVViewConfiguration::apply()
{
    if (!m_manager)
        return true;
    KV01ViewContainerManager& m = *m_manager;
    // A listener may apply another configuration of this one's set: work on a copy.
    const std::vector<KV01ViewAssoc> associations = m_associations;
    for (const KV01ViewAssoc& a : associations) {
        const std::string& C = a.container;
        const std::string& E = a.containee;
        KV01ViewContainer* r = m.findContainer(E);
        KV01ViewContainer* host = isNone(C) ? nullptr : m.findContainer(C);
        // A host inside the panel it should take in counts as no host, so the panel is taken out
        // but not added again.
        if (r && host && !canHold(host, r))
            host = nullptr;
        if (r) {
            applyKeepContextual(r, E);
            CViewContainer* holder = r->holder();
            if (holder) {
                // A panel already in its host is left alone: its defines are not applied again and
                // no listener hears of it.
                if (!isNone(C) && host && dynamic_cast<KV01ViewContainer*>(holder) == host)
                    continue; // already there
                // The false keeps the panel alive after removal; the detached list then stands for
                // the reference the manager has taken over.
                holder->removeView(r, false);
                r->setVisible(false);
                holder->invalid();
                m.clearPlacementOf(r, E);
                m.addDetached(E);
            } else if (!r->isAttached() && !r->getParentView()) {
                // The panel reports no holder, but a placement may still name a host; record and
                // list change only if that host really gave it up.
                std::string h;
                if (m.findHostOf(E, h))
                    if (KV01ViewContainer* old = m.findContainer(h); old && old->removeView(r, false)) {
                        m.clearPlacement(h, E);
                        m.addDetached(E);
                    }
            }
        } else if (isNone(E)) {
            std::string y;
            if (m.getPlacement(C, y)) {
                KV01ViewContainer* shown = m.findContainer(y);
                if (shown && host) {
                    applyKeepContextual(shown, y);
                    // Nothing is added after this, so the host is repainted here; the eviction
                    // below leaves that to the code that adds the new panel.
                    m.evict(C, y, true);
                }
            }
        }
        if (isNone(C))
            continue;
        std::string y;
        // The old record must go before the new one comes: recordPlacement keeps an existing
        // entry, drops the new one and then tells nobody.
        if (m.getPlacement(C, y)) {
            KV01ViewContainer* shown = m.findContainer(y);
            if (shown && host) {
                applyKeepContextual(shown, y);
                m.evict(C, y, false);
            }
        }
        if (!r)
            continue;
        // Without a host the containee stays on the detached list: the manager keeps
        // its reference and lets it go with the others.
        if (host)
            m.removeDetachedOf(r);
        if (!r->isVisible())
            r->setVisible(true);
        r->applyProperties(a.defines);
        if (host) {
            host->addView(r);
            host->clearChangerHovered();
            host->invalid();
            // Recorded last, so listeners hear of the change when the panel is in place.
            m.recordPlacement(C, E);
        }
    }
    return true;
}

KV01ViewConfigurationSet::KV01ViewConfigurationSet(const std::string& name, const std::string& groupName)
    : m_name(name), m_groupName(groupName)
{
}

KV01ViewConfigurationSet::~KV01ViewConfigurationSet()
{
    // Listeners are told first, while the configurations still exist. The loop runs over the live
    // list, so unlistenedBy must not call removeListener here.
    for (KV01ViewsConfigurationSetChangeListener* listener : m_listeners)
        listener->unlistenedBy(this);
    for (auto& [name, configuration] : m_configurations)
        delete configuration;
}

// On true the set owns the configuration and deletes it in its destructor; on false it stays with
// the caller.
bool KV01ViewConfigurationSet::addConfiguration(KVViewConfiguration* configuration)
{
    if (!configuration)
        return false;
    if (!m_configurations.emplace(upperName(configuration->getName()), configuration).second)
        return false;
    configuration->setOwnerSet(this);
    return true;
}

void KV01ViewConfigurationSet::getConfigurations(std::vector<KVViewConfiguration*>& out) const
{
    for (const auto& [name, configuration] : m_configurations)
        out.push_back(configuration);
}

KVViewConfiguration* KV01ViewConfigurationSet::findConfiguration(const std::string& name) const
{
    const auto it = m_configurations.find(upperName(name));
    return it == m_configurations.end() ? nullptr : it->second;
}

void KV01ViewConfigurationSet::addListener(KV01ViewsConfigurationSetChangeListener* listener)
{
    if (!listener || std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
        return;
    m_listeners.push_back(listener);
    listener->listenedBy(this);
}

void KV01ViewConfigurationSet::removeListener(KV01ViewsConfigurationSetChangeListener* listener)
{
    const auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end())
        return;
    m_listeners.erase(it);
    listener->unlistenedBy(this);
}

void KV01ViewConfigurationSet::tellChanged(const std::string& host, const std::string& content)
{
    // A callback may add or remove listeners. The copy keeps the loop valid, and the lookup in the
    // live list skips those removed meanwhile; one added now hears the next change.
    const std::vector<KV01ViewsConfigurationSetChangeListener*> listeners = m_listeners;
    for (KV01ViewsConfigurationSetChangeListener* listener : listeners)
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
            listener->configurationSetApplied(this, host, content);
}

void KV01ViewConfigurationSet::tellText(const std::string& host, const std::string& text)
{
    const std::vector<KV01ViewsConfigurationSetChangeListener*> listeners = m_listeners;
    for (KV01ViewsConfigurationSetChangeListener* listener : listeners)
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
            listener->configurationSetText(this, host, text);
}

// ---- manager ---------------------------------------------------------------------------

KV01ViewContainerManager::~KV01ViewContainerManager()
{
    for (auto& [name, set] : m_sets)
        delete set;
    m_sets.clear();
    // Needs m_containers and m_placements, so it comes before the container map is cleared.
    releaseContainers();
    // Containers still in a tree outlive the manager: they stop reporting to it.
    std::set<KV01ViewContainer*> left;
    for (auto& [name, container] : m_containers)
        left.insert(container);
    m_containers.clear();
    for (KV01ViewContainer* container : left)
        container->forgetManager();
}

bool KV01ViewContainerManager::registerContainer(KV01ViewContainer* container)
{
    if (!container)
        return false;
    const std::string id = upperName(container->getIdentifier());
    if (!m_containers.emplace(id, container).second)
        return false;
    // An alias that is taken is passed over without failing, whereas a taken identifier refuses
    // the panel. An identifier equal to an earlier panel's alias counts as taken too.
    for (const std::string& alias : container->getAliases())
        m_containers.emplace(upperName(alias), container);
    return true;
}

bool KV01ViewContainerManager::forgetContainer(KV01ViewContainer* container)
{
    if (!container)
        return false;
    const std::string id = upperName(container->getIdentifier());
    const auto own = m_containers.find(id);
    // A second container of a name was never filed: the first one's entries stay.
    if (own == m_containers.end() || own->second != container)
        return false;
    // Context links go while the names are still filed, since removeContextual looks both panels
    // up by name. It gets a copy of the contextee, because it erases the entry that comes from.
    if (const auto link = m_contextLinks.find(id); link != m_contextLinks.end())
        removeContextual(id, std::string(link->second));
    // placeContextual refuses a version that is already held, so one match is expected; the break
    // is also needed because the erase invalidates the loop.
    for (const auto& [context, contextee] : m_contextLinks)
        if (contextee == id) {
            removeContextual(std::string(context), id);
            break;
        }
    m_containers.erase(id);
    for (const std::string& alias : container->getAliases())
        if (const auto it = m_containers.find(upperName(alias)); it != m_containers.end() && it->second == container)
            m_containers.erase(it);
    return true;
}

KV01ViewContainer* KV01ViewContainerManager::findContainer(const std::string& name) const
{
    const auto it = m_containers.find(upperName(name));
    return it == m_containers.end() ? nullptr : it->second;
}

// On true the manager takes the set over and deletes it; a null or a name already used gives false
// and leaves the set with the caller.
bool KV01ViewContainerManager::addConfigurationSet(KV01ViewConfigurationSet* set)
{
    return set && m_sets.emplace(upperName(set->getName()), set).second;
}

KV01ViewConfigurationSet* KV01ViewContainerManager::findConfigurationSet(const std::string& name) const
{
    const auto it = m_sets.find(upperName(name));
    return it == m_sets.end() ? nullptr : it->second;
}

bool KV01ViewContainerManager::applyConfigurationSet(KV01ViewConfigurationSet* set, const std::string& configuration)
{
    KVViewConfiguration* found = set ? set->findConfiguration(configuration) : nullptr;
    return found && found->apply();
}

void KV01ViewContainerManager::addPendingConfiguration(const std::string& set, const std::string& configuration)
{
    const std::pair<std::string, std::string> pair{set, configuration};
    if (std::find(m_pending.begin(), m_pending.end(), pair) == m_pending.end())
        m_pending.push_back(pair);
}

void KV01ViewContainerManager::resolveAssociations()
{
    // The list is taken away first: a configuration queued while these are applied waits for the
    // next call instead of changing the list under the loop. Names that match nothing are dropped.
    const auto pending = std::move(m_pending);
    m_pending.clear();
    for (const auto& [setName, configuration] : pending)
        if (KV01ViewConfigurationSet* set = findConfigurationSet(setName))
            if (KVViewConfiguration* found = set->findConfiguration(configuration))
                found->apply();
}

void KV01ViewContainerManager::setZoom(double factor)
{
    // Only detached panels: they are outside the tree, so no parent hands them the factor. The
    // copy guards the loop should the list change.
    for (const std::string& name : std::vector<std::string>(m_detached))
        if (KV01ViewContainer* container = findContainer(name))
            container->setScaleFactor(factor);
}

void KV01ViewContainerManager::releaseContainers()
{
    // Collected before a reference is dropped, since dropReference can destroy a panel while names
    // remain to be looked up. A panel listed under two names is collected once and so loses one
    // reference.
    std::vector<KV01ViewContainer*> collected;
    for (const std::string& name : m_detached) {
        KV01ViewContainer* container = findContainer(name);
        if (!container)
            continue;
        std::vector<std::string> names;
        const std::string id = upperName(container->getIdentifier());
        if (name != id)
            names.push_back(id);
        for (const std::string& alias : container->getAliases())
            names.push_back(upperName(alias));
        std::string host;
        // A panel detached under an alias but placed under its identifier is in use and is not
        // released.
        const bool placed =
            std::any_of(names.begin(), names.end(), [&](const std::string& n) { return findHostOf(n, host); });
        if (!placed && std::find(collected.begin(), collected.end(), container) == collected.end())
            collected.push_back(container);
    }
    m_detached.clear();
    // Only the manager's own reference: a panel an expand button retains stays with it.
    for (KV01ViewContainer* container : collected)
        container->dropReference();
}

bool KV01ViewContainerManager::getPlacement(const std::string& host, std::string& content) const
{
    const auto it = m_placements.find(upperName(host));
    if (it == m_placements.end())
        return false;
    content = it->second;
    return true;
}

// Matches the name as recorded: a panel placed under an alias is not found by its identifier,
// which is why clearPlacementOf tries every name.
bool KV01ViewContainerManager::findHostOf(const std::string& content, std::string& host) const
{
    const std::string upper = upperName(content);
    for (const auto& [h, c] : m_placements)
        if (c == upper) {
            host = h;
            return true;
        }
    return false;
}

void KV01ViewContainerManager::recordPlacement(const std::string& host, const std::string& content)
{
    if (!m_placements.emplace(upperName(host), upperName(content)).second)
        return;
    if (KV01ViewConfigurationSet* set = findConfigurationSet(host))
        set->tellChanged(host, content);
}

void KV01ViewContainerManager::clearPlacement(const std::string& host, const std::string& content)
{
    const auto it = m_placements.find(upperName(host));
    if (it == m_placements.end() || it->second != upperName(content))
        return;
    // Erased before listeners are told, so getPlacement gives nothing for this host if they ask.
    m_placements.erase(it);
    if (KV01ViewConfigurationSet* set = findConfigurationSet(host))
        set->tellChanged(host, "none");
}

void KV01ViewContainerManager::addDetached(const std::string& name)
{
    const std::string upper = upperName(name);
    if (std::find(m_detached.begin(), m_detached.end(), upper) == m_detached.end())
        m_detached.push_back(upper);
}

void KV01ViewContainerManager::removeDetached(const std::string& name)
{
    std::erase(m_detached, upperName(name));
}

void KV01ViewContainerManager::clearPlacementOf(KV01ViewContainer* container, const std::string& name)
{
    std::vector<std::string> names{upperName(name), upperName(container->getIdentifier())};
    for (const std::string& alias : container->getAliases())
        names.push_back(upperName(alias));
    for (const std::string& n : names) {
        std::string host;
        if (findHostOf(n, host)) {
            clearPlacement(host, n);
            return;
        }
    }
}

void KV01ViewContainerManager::removeDetachedOf(KV01ViewContainer* container)
{
    // All names go: one left behind could let releaseContainers drop the reference of a panel back
    // in the tree.
    removeDetached(container->getIdentifier());
    for (const std::string& alias : container->getAliases())
        removeDetached(alias);
}

void KV01ViewContainerManager::evict(const std::string& host, const std::string& content, bool invalidateHost)
{
    KV01ViewContainer* hostView = findContainer(host);
    KV01ViewContainer* shown = findContainer(content);
    if (!hostView || !shown)
        return;
    clearPlacement(host, content);
    // A record the tree no longer matches: the container is someone else's now, and
    // the manager takes no reference it was not handed.
    if (!hostView->removeView(shown, false) && shown->holder())
        return;
    // Also reached when removal failed but nobody holds the panel: it is listed all the same, so
    // its reference gets dropped.
    shown->setVisible(false);
    addDetached(content);
    if (invalidateHost)
        hostView->invalid();
}

bool KV01ViewContainerManager::placeContextual(const std::string& context, const std::string& contextee)
{
    const std::string p = upperName(context), q = upperName(contextee);
    KV01ViewContainer* P = findContainer(p);
    KV01ViewContainer* Q = findContainer(q);
    if (!P || !Q)
        return false;
    // The version must be free: a panel has one, so it can be shown in one context at a time.
    // These checks come before the old link is removed, so a refusal changes nothing.
    KV01ViewContainer* version = Q->getContextualVersion();
    if (!version || version->isAttached() || version->holder() || !canHold(P, version))
        return false;
    if (const auto link = m_contextLinks.find(p); link != m_contextLinks.end())
        removeContextual(p, std::string(link->second));
    P->addView(version);
    P->clearChangerHovered();
    P->invalid();
    m_contextLinks.emplace(p, q);
    Q->setDirty(true);
    return true;
}

bool KV01ViewContainerManager::removeContextual(const std::string& context, const std::string& contextee)
{
    const std::string p = upperName(context), q = upperName(contextee);
    KV01ViewContainer* P = findContainer(p);
    KV01ViewContainer* Q = findContainer(q);
    const auto link = m_contextLinks.find(p);
    if (!P || !Q || link == m_contextLinks.end() || link->second != q)
        return false;
    // Removed without being destroyed: the version belongs to its owner, which can place it again.
    if (KV01ViewContainer* version = Q->getContextualVersion())
        P->removeView(version, false);
    Q->setDirty(true);
    m_contextLinks.erase(p);
    return true;
}

bool KV01ViewContainerManager::restoreContextLinks(const std::map<std::string, std::string>& links)
{
    bool all = true;
    // The call stands left of the &&, so links after a failed one are still tried.
    for (const auto& [context, contextee] : links)
        all = placeContextual(context, contextee) && all;
    return all;
}

bool KV01ViewContainerManager::setContextLinks(const std::vector<std::pair<std::string, std::string>>& links)
{
    // Pairs with an empty side are skipped and the first pair for a context wins. Links of
    // contexts not mentioned stay as they are.
    std::map<std::string, std::string> map;
    for (const auto& [context, contextee] : links)
        if (!context.empty() && !contextee.empty())
            map.emplace(context, contextee);
    return restoreContextLinks(map);
}

void KV01ViewContainerManager::writeState(TiXmlElement& gui) const
{
    if (m_contextLinks.empty())
        return;
    TiXmlElement manager("KV01ViewContainerManager");
    for (const auto& [context, contextee] : m_contextLinks) {
        TiXmlElement link("ContextLink");
        link.SetAttribute("context", context);
        link.SetAttribute("contextee", contextee);
        // TinyXML stores a copy, so the local element may go out of scope.
        manager.InsertEndChild(link);
    }
    gui.InsertEndChild(manager);
}

bool KV01ViewContainerManager::readState(const TiXmlElement& element)
{
    std::vector<std::pair<std::string, std::string>> links;
    for (const TiXmlElement* child = element.FirstChildElement("ContextLink"); child;
         child = child->NextSiblingElement("ContextLink")) {
        const char* context = child->Attribute("context");
        const char* contextee = child->Attribute("contextee");
        if (context && contextee && *context && *contextee)
            links.emplace_back(context, contextee);
    }
    return links.empty() || setContextLinks(links);
}

// ---- modulation links ------------------------------------------------------------------

void KV01ViewContainerManager::onCustomData(const tessiv::Vexa::CustomDataKey& key, uint32_t kind, int32_t)
{
    tessiv::Vexa::CustomData* block = key.block;
    if (!block || block->type != kLinksBlockType || (kind != 1 && kind != 2))
        return;
    // The payload is read within the block's size and never beyond its allocation.
    const size_t limit = tessiv::Vexa::CustomData::allocationSize(block->type) - tessiv::Vexa::kCustomDataHeaderSize;
    // The stored size includes the header. One no larger than the header gives 0, as the unsigned
    // subtraction would otherwise wrap round to a huge length.
    size_t size = block->size > int32_t(tessiv::Vexa::kCustomDataHeaderSize)
                      ? size_t(block->size) - tessiv::Vexa::kCustomDataHeaderSize
                      : 0;
    size = std::min(size, limit);
    updateFromLinks(key.text(), reinterpret_cast<const char*>(block->payload()), size);
}

// Works in passes: group destinations by source, merge defines where a source has several, place a
// panel for each line, empty the hosts this entry filled last time but not now, then send the
// texts. Hosts are remembered per entry, so one block does not clear what only another filled.
void KV01ViewContainerManager::updateFromLinks(const std::string& entry, const char* text, size_t size)
{
    // The payload may lack a terminating zero, so the search stops at size.
    const size_t length = text ? strnlen(text, size) : 0;
    std::vector<std::string> lines;
    splitLines(std::string(text ? text : "", length), lines, true);
    m_linkLines = lines;

    std::vector<std::string> previous;
    if (const auto it = m_filledHosts.find(entry); it != m_filledHosts.end()) {
        previous = std::move(it->second);
        m_filledHosts.erase(it);
    }

    std::map<std::string, std::vector<std::string>> links;
    std::string S, D;
    for (const std::string& line : m_linkLines)
        if (parseLink(line, S, D))
            links[S].push_back(D);

    std::map<std::string, std::map<std::string, std::string>> merged;
    for (const auto& [source, destinations] : links) {
        if (destinations.size() < 2)
            continue;
        std::vector<KVViewConfiguration*> configurations;
        if (KV01ViewConfigurationSet* set = findConfigurationSet(source))
            set->getConfigurations(configurations);
        std::map<std::string, std::vector<std::string>> collected;
        // Each destination picks the configuration of that name and gives its first association's
        // defines. For VMIN 0.2 from one and 0.5 from another, collected holds both and merged
        // gets 0.200000.
        for (const std::string& d : destinations)
            for (KVViewConfiguration* c : configurations)
                if (c->getName() == d) {
                    if (!c->getAssociations().empty())
                        for (const auto& [k, v] : c->getAssociations().front().defines)
                            collected[k].push_back(v);
                    break;
                }
        std::map<std::string, std::string>& out = merged[source];
        for (const auto& [k, values] : collected) {
            std::string value;
            if (mergeDefine(k, values, value))
                out.emplace(k, value);
        }
    }

    for (const std::string& line : std::vector<std::string>(m_linkLines)) {
        if (!parseLink(line, S, D))
            continue;
        // D may be replaced by a panel name below, while the defines are later looked up by the
        // destination as written.
        const std::string written = D;
        KV01ViewConfigurationSet* set = findConfigurationSet(S);
        if (set) {
            std::vector<KVViewConfiguration*> configurations;
            set->getConfigurations(configurations);
            for (KVViewConfiguration* c : configurations)
                if (c->getName() == D && !c->getAssociations().empty())
                    D = c->getAssociations().back().containee;
        }
        KV01ViewContainer* view = findContainer(D);
        if (view) {
            CViewContainer* holder = view->holder();
            if (holder) {
                holder->removeView(view, false);
                view->setVisible(false);
                holder->invalid();
                clearPlacementOf(view, D);
                addDetached(D);
            }
        } else if (upperName(D) == "NONE") {
            std::string y;
            if (getPlacement(S, y) && findContainer(y) && findContainer(S))
                evict(S, y, true);
        }
        if (upperName(S) == "NONE")
            continue;
        KV01ViewContainer* host = findContainer(S);
        if (host && view && !canHold(host, view))
            host = nullptr;
        // With several lines for one source, each evicts the panel before it: after S to A and S
        // to B, B stays, carrying the merged defines.
        std::string y;
        if (getPlacement(S, y) && findContainer(y) && host)
            evict(S, y, false);
        // An unknown destination gives up its entry, a placed panel those of all its names; a
        // panel without a host stays listed for release.
        if (!view)
            removeDetached(D);
        else if (host)
            removeDetachedOf(view);
        if (!view) {
            if (host)
                host->clearChangerHovered();
            continue;
        }
        if (!view->isVisible())
            view->setVisible(true);
        if (links[S].size() >= 2) {
            view->applyProperties(merged[S]);
        } else if (set) {
            std::vector<KVViewConfiguration*> configurations;
            set->getConfigurations(configurations);
            for (KVViewConfiguration* c : configurations)
                if (upperName(c->getName()) == upperName(written)) {
                    if (!c->getAssociations().empty())
                        view->applyProperties(c->getAssociations().front().defines);
                    break;
                }
        }
        if (host) {
            host->addView(view);
            host->clearChangerHovered();
            recordPlacement(S, D);
            // Noted for the next update of this entry, which empties the host if no line fills it
            // then.
            m_filledHosts[entry].push_back(S);
        }
    }

    const auto now = m_filledHosts.find(entry);
    for (const std::string& h : previous) {
        if (now != m_filledHosts.end()
            && std::find(now->second.begin(), now->second.end(), h) != now->second.end())
            continue;
        std::string y;
        if (!getPlacement(h, y) || !findContainer(y) || !findContainer(h))
            continue;
        evict(h, y, false);
        if (KV01ViewConfigurationSet* set = findConfigurationSet(h))
            set->tellText(h, "empty");
    }

    // Each source's set hears its destinations by display name (label when it has none),
    // as written in the lines, before any translation.
    auto displayName = [this](const std::string& destination, std::string& out) {
        std::uint32_t code = 0;
        // Without a destination list, or for a name it does not know, there is nothing to show and
        // the caller leaves this destination out.
        if (!m_destinations || !m_destinations->codeForName(destination, code))
            return false;
        out.clear();
        if (!m_destinations->getDisplayName(code, out))
            m_destinations->getLabel(code, out);
        return true;
    };
    for (const auto& [source, destinations] : links) {
        KV01ViewConfigurationSet* set = findConfigurationSet(source);
        if (!set)
            continue;
        std::string text;
        if (destinations.size() == 1) {
            if (displayName(destinations.front(), text))
                set->tellText(source, text);
            continue;
        }
        for (const std::string& d : destinations) {
            std::string name;
            if (!displayName(d, name))
                continue;
            // Gives "Cutoff | Pan" for two names. Unknown ones are skipped without leaving a
            // separator, and if none is known an empty text is sent.
            text += (text.empty() ? "" : " | ") + name;
        }
        set->tellText(source, text);
    }
}

// ---- test aid and reset ----------------------------------------------------------------

void KV01ViewContainerManager::describe(std::ostream& out) const
{
    if (m_placements.empty() && m_detached.empty() && m_contextLinks.empty())
        return;
    // Prints, say, placements=LEFT:PAGE1|RIGHT:PAGE2 detached=PAGE3 contextLinks= with each
    // section present once one has content; with all three empty nothing is written.
    out << "placements=";
    bool first = true;
    for (const auto& [host, content] : m_placements) {
        out << (first ? "" : "|") << host << ":" << content;
        first = false;
    }
    out << " detached=";
    first = true;
    for (const std::string& name : m_detached) {
        out << (first ? "" : "|") << name;
        first = false;
    }
    out << " contextLinks=";
    first = true;
    for (const auto& [context, contextee] : m_contextLinks) {
        out << (first ? "" : "|") << context << ":" << contextee;
        first = false;
    }
}

void KV01ViewContainerManager::reset()
{
    // Comes first, as it needs the placements to tell which detached panels are in use. The filed
    // containers and context links are not cleared by this method itself.
    releaseContainers();
    for (auto& [name, set] : m_sets)
        delete set;
    m_sets.clear();
    m_pending.clear();
    m_placements.clear();
    m_linkLines.clear();
    m_filledHosts.clear();
    m_customDataKey.clear();
    m_dataTargetBinding = 0;
    m_configSetNames.clear();
}
