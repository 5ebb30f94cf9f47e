// The product editor's registrations beside the value bindings: slot, keys and
// output-count listeners and custom-data clients, each under its owner container.
#include "XMLGUIEditor.h"

#include "CViewContainer.h"
#include "GUIContainer.h"

#include <TVK/Log.h>

#include <cstdio>
#include <set>
#include <sstream>

namespace {

// Erasing by key drops all entries stored under it, so one call clears everything an owner
// registered in that map; an absent key changes nothing.
template <typename Map, typename Key>
void eraseKey(Map& map, const Key& key)
{
    map.erase(key);
}

// The view's place in the tree: child indices from the root, "/" for the root itself.
bool pathOf(const CView* root, const CView* view, std::string& path)
{
    // A match leaves the path as it came in, which is why the root itself yields an empty string;
    // callers turn that into "/".
    if (root == view)
        return true;
    // A null child ends here too, so the loop below need not test what getView returns.
    if (!root || !root->isTypeOf("CViewContainer"))
        return false;
    const auto* container = static_cast<const CViewContainer*>(root);
    for (int32_t i = 0; i < container->getNbViews(); ++i) {
        std::string below;
        if (pathOf(container->getView(i), view, below)) {
            // The path grows from the match back up to the root: the second child of the root's
            // first child returns "/1" one level down and becomes "/0/1" here.
            path = "/" + std::to_string(i) + below;
            return true;
        }
    }
    return false;
}

} // namespace

void XMLGUIEditor::addSlotListener(DID did, CViewContainer* owner, tessiv::Vexa::SlotListener* listener)
{
    // The slot is not kept: a listener hears of every slot of its kind.
    const uint16_t category = didCategory(did);
    // Categories 0 to 2 count as instrument and 3 to 5 as effect; a higher one registers nothing.
    if (category <= 2)
        m_instrumentSlotListeners.emplace(owner, listener);
    else if (category <= 5)
        m_effectSlotListeners.emplace(owner, listener);
}

void XMLGUIEditor::addKeysListener(DID did, CViewContainer* owner, tessiv::Vexa::KeysListener* listener)
{
    // Keyed by slot, not by owner as in the other listener maps. kActiveSlot is stored unresolved,
    // so notifyKeysListeners can serve such a listener for whichever slot is active at that
    // moment.
    m_keysListeners.emplace(didSlot(did), std::make_pair(listener, owner));
}

void XMLGUIEditor::addOutputCountListener(CViewContainer* owner, tessiv::Vexa::OutputCountListener* listener)
{
    m_outputCountListeners.emplace(owner, listener);
}

void XMLGUIEditor::addCustomDataClient(DID did, CViewContainer* owner, const std::string& key,
                                       tessiv::Vexa::CustomDataClient* client)
{
    // Slot 0xFFFF binds the client to the block of the slot active now.
    DID d = did;
    const uint16_t category = didCategory(did);
    if (didSlot(d) == kActiveSlot && category <= 5)
        d = resolveSlot(d);
    if (!engine() || !client)
        return;
    // The address of this local travels as the command's integer argument and the pointer is read
    // back on the next line, so the command has to fill it before returning. Left null, it ends
    // the registration with nothing stored.
    tessiv::Vexa::CustomData* block = nullptr;
    sendCommand(d, "getCustomData", key, int64_t(reinterpret_cast<uintptr_t>(&block)));
    const uint64_t id = uint64_t(reinterpret_cast<uintptr_t>(block));
    if (!id)
        return;
    // The block's address serves as the id. The onCustomData overload that takes a context derives
    // the same number from key.block to find the clients to tell.
    m_customDataClients.emplace(id, client);
    m_customDataKeys[id] = key;
    // A client without an owner stays out of the map that removeCustomDataClients searches, so
    // removal by container does not find it through this registration.
    if (owner)
        m_customDataOwners.emplace(owner, client);
    // With the flag set, the client hears of its block during registration and need not wait for
    // the next change. A key that does not parse skips this call, but the registration stands.
    if (m_handNewClientsTheirBlocks) {
        tessiv::Vexa::CustomDataKey given;
        if (given.parse(key)) {
            given.block = block;
            client->onCustomData(given, 1, 0);
        }
    }
}

void XMLGUIEditor::removeSlotListeners(CViewContainer* owner)
{
    eraseKey(m_instrumentSlotListeners, owner);
    eraseKey(m_effectSlotListeners, owner);
}

void XMLGUIEditor::removeKeysListeners(CViewContainer* owner)
{
    // The map is ordered by slot, so the owner can only be found by walking all entries; erase
    // returns the next valid iterator, which keeps the walk going.
    for (auto it = m_keysListeners.begin(); it != m_keysListeners.end();)
        it = it->second.second == owner ? m_keysListeners.erase(it) : std::next(it);
}

void XMLGUIEditor::removeOutputCountListeners(CViewContainer* owner)
{
    eraseKey(m_outputCountListeners, owner);
}

void XMLGUIEditor::removeCustomDataClients(CViewContainer* owner)
{
    // The owner's views go with it: their block entries go too, so that no change
    // reaches a released client.
    const auto [first, last] = m_customDataOwners.equal_range(owner);
    // Collected before the owner entries are erased, because first and last are unusable
    // afterwards. The set also folds a client registered for several blocks into one element.
    std::set<tessiv::Vexa::CustomDataClient*> clients;
    for (auto it = first; it != last; ++it)
        clients.insert(it->second);
    m_customDataOwners.erase(first, last);
    // This map is keyed by block id, so it is walked whole, and a client loses its entries under
    // each block it was registered for.
    for (auto it = m_customDataClients.begin(); it != m_customDataClients.end();)
        it = clients.count(it->second) ? m_customDataClients.erase(it) : std::next(it);
}

void XMLGUIEditor::removeContainerControls(CViewContainer* owner)
{
    const auto [first, last] = controlsByOwner.equal_range(owner);
    for (auto it = first; it != last; ++it) {
        CControl* control = it->second;
        // The control serves only as a lookup key here, but its tag is read further down, so it
        // must still be alive when this runs.
        presetMenuTypes.erase(control);
        for (auto m = modParamDisplays.begin(); m != modParamDisplays.end();)
            m = m->second == control ? modParamDisplays.erase(m) : std::next(m);
        // The first registration of the control's own binding that holds it.
        const auto [from, to] = controlsByDID.equal_range(DID(control->getTag()));
        for (auto c = from; c != to; ++c)
            if (c->second == control) {
                // Erasing invalidates the iterator, hence the break. One entry goes per pass of
                // the outer loop, so a control listed twice under the owner gives up two
                // registrations.
                controlsByDID.erase(c);
                break;
            }
    }
    // Erased last, since the loop above reads its controls from this very range.
    controlsByOwner.erase(first, last);
}

void XMLGUIEditor::unregisterContainer(CViewContainer* container)
{
    removeSlotListeners(container);
    removeKeysListeners(container);
    removeOutputCountListeners(container);
    removeCustomDataClients(container);
    removeContainerControls(container);
}

void XMLGUIEditor::clearGUIContainer(CViewContainer* container)
{
    if (!container)
        return;
    // Must come before removeAll, which releases the child views: unregistering still asks each
    // control for its tag, and the maps would otherwise keep pointers to released views.
    unregisterContainer(container);
    container->removeAll(true);
}

void XMLGUIEditor::close()
{
    XMLGUIEditorBase::close();
    // After the views: a later open builds and fills them afresh.
    releaseFileMenus();
    releaseModulationLists();
    // The browsers went with the frame: their listers and the preset source follow, and
    // a later open makes its own.
    releaseBrowserSources(true);
}

void XMLGUIEditor::forgetBuiltViews()
{
    // Assignment targets first: they leave the registrations cleared below and go.
    forgetAssignmentMapViews(nullptr);
    m_instrumentSlotListeners.clear();
    m_effectSlotListeners.clear();
    m_keysListeners.clear();
    m_outputCountListeners.clear();
    m_customDataClients.clear();
    m_customDataOwners.clear();
    // Removing a container's clients leaves these key texts in place; they are dropped here
    // together with the ids they belong to.
    m_customDataKeys.clear();
    m_guiContainers.clear();
    m_expandingViews.clear();
    m_visibilitySwitches.clear();
    m_prefViews.clear();
    m_namedDropListeners.clear();
    m_modulatorContainers.clear();
    m_pendingModulatorPanels.clear();
    // ---- wave editors ----
    m_waveEditors.clear();
    m_assignmentMapTargets.clear();
    m_pendingPoolListeners.clear();
    // ---- /wave editors ----
    m_pageControllers.clear();
    m_namedExpandButtons.clear();
    m_appliedConfigurationValues.clear();
    m_programNameFollows.clear();
    m_actingViews.clear();
    // The next build reads the properties afresh: its prefix order is not appended to this one's.
    m_modulationProperties = {};
    // These point into the frame's views or at the frame.
    m_learnSelection = nullptr;
    presetMenuTypes.clear();
    m_messageOverlay = nullptr;
    m_expandableViewStates.clear();
    m_expandableViewButtons.clear();
    m_popupRequest.reset();
    XMLGUIEditorBase::forgetBuiltViews();
}

void XMLGUIEditor::registerControlsWithOffset(CViewContainer* container, uint32_t offset)
{
    if (!container)
        return;
    for (int32_t i = 0; i < container->getNbViews(); ++i) {
        CView* child = container->getView(i);
        if (!child)
            continue;
        if (child->isTypeOf("CViewContainer")) {
            // A nested container is descended into and not registered itself. Its controls are
            // then registered under it, their direct parent, not under the container the call
            // started with.
            registerControlsWithOffset(static_cast<CViewContainer*>(child), offset);
        } else if (auto* control = dynamic_cast<CControl*>(child)) {
            const DID tag = DID(control->getTag());
            // The index wraps within 16 bits and cannot spill into the neighbouring field: index
            // 65530 with offset 10 gives 65540, which becomes 4.
            const uint16_t index = uint16_t((didIndex(tag) + offset) & 0xFFFF);
            // The index sits in bits 16 to 31 and the other fields are kept: with offset 16, a tag
            // of 0x00050000 becomes 0x00150000.
            const DID moved = (tag & ~(DID(0xFFFF) << 16)) | (DID(index) << 16);
            // The tag is set to the same DID the control is registered under, because
            // removeContainerControls later finds the registration through the tag.
            control->setTag(int64_t(moved));
            registerControl(container, control, moved);
        }
    }
}

void XMLGUIEditor::onSlotChanged(DID did)
{
    const uint16_t category = didCategory(did);
    uint16_t slot = didSlot(did);
    // Only categories 5 and 2 exactly trigger a notification, although addSlotListener accepts the
    // wider ranges 3 to 5 and 0 to 2.
    if (category == 5) {
        if (slot == kActiveSlot)
            slot = m_activeEffectSlot;
        // Listeners are called even when there is no state: with four effect slots, 0 to 3 give a
        // pointer and slot 4 gives null, which they must accept.
        SlotState* state = slot < m_effectSlotCount && m_effectSlots ? &m_effectSlots[slot] : nullptr;
        // The map is walked live, so slotChanged must not remove the entry it is being called
        // through.
        for (auto& [owner, listener] : m_effectSlotListeners)
            listener->slotChanged(state);
    } else if (category == 2) {
        if (slot == kActiveSlot)
            slot = m_activeInstrumentSlot;
        SlotState* state = slot < m_instrumentSlotCount && m_instrumentSlots ? &m_instrumentSlots[slot] : nullptr;
        for (auto& [owner, listener] : m_instrumentSlotListeners)
            listener->slotChanged(state);
    }
}

void XMLGUIEditor::notifyKeysListeners(uint16_t slot, const void* keyState)
{
    const auto [first, last] = m_keysListeners.equal_range(slot);
    for (auto it = first; it != last; ++it)
        it->second.first->keysChanged(keyState);
    // Listeners that follow the active slot are told only when this slot is the active one: with
    // slot 3 active, a call for 3 reaches both groups and a call for 4 only its own. The second
    // test keeps a call for kActiveSlot itself from telling the same listeners twice.
    if (slot != m_activeInstrumentSlot || slot == kActiveSlot)
        return;
    const auto [from, to] = m_keysListeners.equal_range(kActiveSlot);
    for (auto it = from; it != to; ++it)
        it->second.first->keysChanged(keyState);
}

void XMLGUIEditor::notifyOutputCount(uint64_t count)
{
    for (auto& [owner, listener] : m_outputCountListeners)
        listener->outputCountChanged(count);
}

uint32_t XMLGUIEditor::getSlotCount(uint32_t flags) const
{
    uint32_t count = 0;
    // The flags add up: with 16 instrument and 4 effect slots, 1 gives 16, 2 gives 4, 3 gives 20
    // and 0 gives 0.
    if (flags & 1)
        count += m_instrumentSlotCount;
    if (flags & 2)
        count += m_effectSlotCount;
    return count;
}

void XMLGUIEditor::getSlotItemText(DID did, int key, std::string& text)
{
    const uint16_t category = didCategory(did);
    if (category <= 5 || category == 9) {
        if (SlotState* state = getSlotState(did)) {
            // A slot that has a state but no text for this key leaves the caller's string
            // untouched; the placeholder below is for a DID without a state, or of another
            // category.
            if (auto found = state->itemTexts.find(key); found != state->itemTexts.end())
                text = found->second;
            return;
        }
    }
    char missing[32];
    // Key 12 reads "missing12". Even the longest int, sign included, fits the 32 bytes.
    std::snprintf(missing, sizeof missing, "missing%d", key);
    text = missing;
}

std::string XMLGUIEditor::describeRegistry() const
{
    auto owner = [this](const CView* view) -> std::string {
        if (!view)
            return "none";
        std::string path;
        // A view that cannot be reached from the frame is reported as detached, which shows a
        // registration that outlasted its place in the tree.
        if (!pathOf(frame, view, path))
            return "detached";
        return path.empty() ? "/" : path;
    };
    std::ostringstream out;
    // Jumping to upper_bound visits each distinct DID once, so three controls on one DID make a
    // single line with count=3.
    for (auto it = controlsByDID.begin(); it != controlsByDID.end(); it = controlsByDID.upper_bound(it->first))
        out << "controls did=" << didCategory(it->first) << "," << didSlot(it->first) << "," << didIndex(it->first)
            << "," << uint16_t(it->first) << " count=" << controlsByDID.count(it->first) << "\n";
    for (const auto& [container, listener] : m_instrumentSlotListeners)
        out << "instrument-slot-listener owner=" << owner(container) << "\n";
    for (const auto& [container, listener] : m_effectSlotListeners)
        out << "effect-slot-listener owner=" << owner(container) << "\n";
    for (const auto& [slot, entry] : m_keysListeners)
        out << "keys-listener slot=" << slot << " owner=" << owner(entry.second) << "\n";
    for (const auto& [container, listener] : m_outputCountListeners)
        out << "output-count-listener owner=" << owner(container) << "\n";
    for (auto it = m_customDataClients.begin(); it != m_customDataClients.end();
         it = m_customDataClients.upper_bound(it->first)) {
        // Looked up by block id; an id without a recorded key text prints "?".
        const auto key = m_customDataKeys.find(it->first);
        out << "custom-data-client key=" << (key != m_customDataKeys.end() ? key->second : std::string("?"))
            << " count=" << m_customDataClients.count(it->first) << "\n";
    }
    // One line per entry, so an owner with two clients appears twice.
    for (const auto& [container, client] : m_customDataOwners)
        out << "custom-data-owner owner=" << owner(container) << "\n";
    for (const auto& [name, container] : m_guiContainers) {
        // The entry is dereferenced unchecked, so a container in this map must be non-null and
        // alive.
        const DID did = container->followedDataId;
        out << "gui-container name=" << name << " owner=" << owner(container) << " did=" << didCategory(did) << ","
            << didSlot(did) << "," << didIndex(did) << " files=" << container->containerFiles.size() << "\n";
    }
    // ---- assignment maps and targets ----
    for (const auto& [name, target] : m_assignmentMapTargets)
        out << "assignment-map-target name=" << name << "\n";
    for (const auto& [name, listener] : m_pendingPoolListeners)
        out << "waiting-pool-listener pool=" << name << "\n";
    // ---- end of assignment maps and targets ----
    return out.str();
}
