// The editor's side of modulation editing: the modulation lists and links handle that
// each "modulationLinksDataSources" property makes, the destinations that follow the
// shown slot's parameter descriptors, the handle's filters that follow its MIDI mode,
// and the links view's command messages.
#include "XMLGUIEditor.h"

#include "KV01ModulationLinksDataSourceLists.h"
#include "ModulationLinkList.h"
#include "Setup.h"

#include "CTextLabel.h"

#include <TVK/ParameterInfo.h>
#include <TVK/Strings.h>

#include <algorithm>
#include <cmath>

namespace {

// The bank whose products have envelope sources.
constexpr int32_t kEnvelopeBankId = 1102;

} // namespace

// The control gets all three parts from the one set that is current at the time of the call, so
// its sources, destinations and handle belong together. With no current set it gets three null
// pointers. A control stays on the set it was given here, which is why later updates in this code
// walk all the sets and not only the current one.
void XMLGUIEditor::hookUpSourceModulation(KV01ModulationSourceControl* source)
{
    ModulationLinksDataSources* set = m_modulationLinksSets.current();
    source->setSourcesDataSource(set ? set->sources.get() : nullptr);
    source->setDestinationsDataSource(set ? set->destinations.get() : nullptr);
    source->setLinksHandle(set ? set->handle.get() : nullptr);
}

void XMLGUIEditor::createModulationLists()
{
    // Only the destination properties read before this one count.
    const ModulationProperties& p = m_modulationProperties;
    ModulationDestinationSettings settings;
    settings.sortAlphabetically = p.alphaOrder;
    settings.prefixCategories = p.prefixCategories;
    settings.prefixOrder = p.prefixOrder;
    settings.prefixTitles = p.prefixTitles;
    settings.prefixDisplayNames = p.prefixDisplayNames;
    settings.displayNameReplaces = p.displayNameReplaces;
    settings.labelReplaces = p.labelReplaces;
    // The setup is tested before its bank id is read; an editor without a setup makes its lists
    // without envelope sources.
    const bool envelopes = m_setup && m_setup->defaultBankId == kEnvelopeBankId;
    ModulationLinksDataSources& set = m_modulationLinksSets.create(settings, envelopes, p.layersContents);
    set.sources->renameSources(p.sourceNames);
    // The manager keeps a bare pointer into the new set, which releaseModulationLists takes back
    // before it clears the sets.
    viewContainerManager.setDestinationsDataSource(set.destinations.get());
    // A reopened or rebuilt GUI hears of no descriptors before the next program: the
    // slot's copy stands in.
    if (m_instrumentSlots && m_activeInstrumentSlot < m_instrumentSlotCount) {
        const SlotState& state = m_instrumentSlots[m_activeInstrumentSlot];
        set.destinations->loadFromParameters(state.parameterInfos.data(), state.parameterInfos.size());
    }
    // The new set has heard nothing yet. Emptied flags no longer match the size of a slot that has
    // parameters, so the next updateTopDestinations sends the top ones again; the null call works
    // out the inert ones from the values already kept.
    m_atTop.clear();
    updateInertDestinations(nullptr, 0);
}

void XMLGUIEditor::loadModulationDestinations()
{
    // Slots count from 0, so an index equal to the count is already outside. The lists then keep
    // what they held.
    if (!m_instrumentSlots || m_activeInstrumentSlot >= m_instrumentSlotCount)
        return;
    const SlotState& state = m_instrumentSlots[m_activeInstrumentSlot];
    // Controls built before a later property hold an earlier set: theirs follow too.
    for (const auto& set : m_modulationLinksSets.all())
        set->destinations->loadFromParameters(state.parameterInfos.data(), state.parameterInfos.size());
    m_atTop.clear();
    updateInertDestinations(nullptr, 0);
}

// The values are indexed by parameter index and count is their length. Null means that no value is
// new but the descriptors or sets are, so the inert set is worked out again from m_actingValues.
// Otherwise work is done only when a watched value moved: if parameter 7 is watched and kept as 0,
// values[7] = 1 is stored and starts a recount, while the same block sent again returns early.
void XMLGUIEditor::updateInertDestinations(const float* values, int32_t count)
{
    const ModulationDestinationRules& rules = m_modulationProperties.acting;
    if (rules.empty() || !m_instrumentSlots || m_activeInstrumentSlot >= m_instrumentSlotCount) {
        // Without rules or a slot no row can change, but the acting views also depend on which
        // parameters are present, so they are still brought up to date.
        applyActingViews();
        return;
    }
    bool changed = !values;
    for (const uint16_t n : rules.watched()) {
        if (!values || int32_t(n) >= count)
            continue;
        // emplace leaves an entry that exists untouched and returns it, so the comparison sees the
        // old value. A first value counts as a change whatever it is, since until then its rules
        // read NaN.
        const auto [at, added] = m_actingValues.emplace(n, values[n]);
        if (added || at->second != values[n]) {
            at->second = values[n];
            changed = true;
        }
    }
    if (!changed)
        return;
    const SlotState& state = m_instrumentSlots[m_activeInstrumentSlot];
    // A value not heard yet reads as no value at all: its rules do not hold.
    std::map<uint16_t, std::string> causes;
    const std::set<uint16_t> inert = rules.inert(
        state.parameterInfos.data(), state.parameterInfos.size(),
        [this](uint16_t n) {
            const auto it = m_actingValues.find(n);
            return it == m_actingValues.end() ? std::nanf("") : it->second;
        },
        &causes);
    for (const auto& set : m_modulationLinksSets.all())
        set->destinations->setInertParameters(inert, causes);
    // Rows are redrawn after every set has its new state, as a list reads that state when told of
    // the change.
    redrawLinkRows();
    applyActingViews();
}

void XMLGUIEditor::redrawLinkRows()
{
    // A set whose handle has no container, or whose container has no list, has no rows to redraw
    // and is passed over.
    for (const auto& set : m_modulationLinksSets.all()) {
        ModulationLinksHost* container = set->handle->getContainer();
        if (ModulationLinkList* list = container ? container->getModulationLinkList() : nullptr)
            list->destinationStatesChanged();
    }
}

// Keeps one flag per descriptor, by position in parameterInfos: 1 at its maximum, 0 below it, 2
// not judged yet. Sets are told and rows redrawn only when a flag flips. With a range of 0 to 1, a
// move from 0.2 to 0.9 leaves the flag at 0 and ends early; a move to 1 flips it.
void XMLGUIEditor::updateTopDestinations(const float* values, int32_t count)
{
    if (!values || !m_instrumentSlots || m_activeInstrumentSlot >= m_instrumentSlotCount)
        return;
    const SlotState& state = m_instrumentSlots[m_activeInstrumentSlot];
    // Most blocks move no value across a top: those cost one pass over the flags.
    const size_t total = state.parameterInfos.size();
    bool changed = m_atTop.size() != total;
    if (changed)
        m_atTop.assign(total, 2);
    for (size_t i = 0; i < total; ++i) {
        const ParameterInfo& info = state.parameterInfos[i];
        const uint16_t n = info.index;
        const float maximum = info.maxValue;
        const float minimum = info.minValue;
        // The index is checked against count before the value is read. A parameter whose maximum
        // is not above its minimum never counts as at its top, though its value would always reach
        // it.
        const uint8_t top = int32_t(n) < count && maximum > minimum && values[n] >= maximum ? 1 : 0;
        if (m_atTop[i] != top) {
            m_atTop[i] = top;
            changed = true;
        }
    }
    if (!changed)
        return;
    std::set<uint16_t> top;
    // Flags go by position, but the sets want parameter indices, so each flag is translated
    // through its descriptor.
    for (size_t i = 0; i < total; ++i)
        if (m_atTop[i] == 1)
            top.insert(state.parameterInfos[i].index);
    for (const auto& set : m_modulationLinksSets.all())
        if (set->destinations->getTopParameters() != top)
            set->destinations->setTopParameters(top);
    redrawLinkRows();
}

// Parses a condition in which "|" parts alternatives, "&" parts the terms of one alternative and a
// leading "!" negates a term. "A&!B|C" gives two alternatives, {A acts, B does not} and {C acts}.
// The entry keeps the bare view pointer and applyActingViews follows it, so an entry must not
// outlast its view.
void XMLGUIEditor::addActingView(CView* view, const std::string& text, const std::string* causeOf)
{
    ActingView acting;
    acting.view = view;
    if (auto* label = causeOf ? dynamic_cast<CTextLabel*>(view) : nullptr) {
        acting.label = label;
        acting.causeOf = *causeOf;
        // The caption is saved once, before any cause is added, so that later texts are built from
        // it and causes do not pile up.
        acting.caption = label->getText() ? label->getText() : "";
    }
    std::vector<std::string> alternatives;
    splitString(text, "|", alternatives);
    for (const std::string& alternative : alternatives) {
        std::vector<std::string> names;
        splitString(alternative, "&", names);
        std::vector<std::pair<std::string, bool>> terms;
        for (const std::string& name : names) {
            const bool negated = !name.empty() && name[0] == '!';
            // An empty name or a lone "!" names nothing and is dropped.
            if (name.size() > (negated ? 1u : 0u))
                terms.emplace_back(name.substr(negated ? 1 : 0), !negated);
        }
        // An alternative without terms must not be stored: all_of over nothing is true and would
        // show the view for good. A view left with no alternatives at all stays hidden.
        if (!terms.empty())
            acting.alternatives.push_back(std::move(terms));
    }
    m_actingViews.push_back(std::move(acting));
    applyActingViews();
}

bool XMLGUIEditor::destinationPresent(const std::string& name) const
{
    if (!m_instrumentSlots || m_activeInstrumentSlot >= m_instrumentSlotCount)
        return false;
    const SlotState& state = m_instrumentSlots[m_activeInstrumentSlot];
    return std::any_of(state.parameterInfos.begin(), state.parameterInfos.end(),
                       [&](const ParameterInfo& info) { return info.name && name == info.name; });
}

float XMLGUIEditor::actingValue(uint16_t n) const
{
    // A value not heard yet reads as no value at all: its rules do not hold.
    const auto it = m_actingValues.find(n);
    // Looked up with find because operator[] would store a 0 for a value that was never sent, and
    // the rules would then take it as heard.
    return it == m_actingValues.end() ? std::nanf("") : it->second;
}

bool XMLGUIEditor::destinationActs(const std::string& name) const
{
    return destinationPresent(name)
           && m_modulationProperties.acting.acts(name.c_str(), [this](uint16_t n) { return actingValue(n); });
}

// A view shows when at least one alternative has all its terms true. A negated term still needs
// its parameter to be present: for "!A" the view shows if the slot has A and A does not act, and
// hides if the slot has no A.
void XMLGUIEditor::applyActingViews()
{
    for (const ActingView& acting : m_actingViews) {
        const bool shown = std::any_of(acting.alternatives.begin(), acting.alternatives.end(), [&](const auto& terms) {
            return std::all_of(terms.begin(), terms.end(),
                               [&](const auto& term) {
                                   return term.second ? destinationActs(term.first)
                                                      : destinationPresent(term.first) && !destinationActs(term.first);
                               });
        });
        if (acting.view->isVisible() != shown)
            acting.view->setVisible(shown);
        // The words come from the rule the matrix rows read theirs from.
        if (acting.label && shown) {
            const std::string why = m_modulationProperties.acting.cause(acting.causeOf.c_str(),
                                                                        [this](uint16_t n) { return actingValue(n); });
            // With the caption "Depth" and the cause "Mode off" the label reads "Depth: Mode off";
            // once the cause is empty it reads "Depth" again. A hidden label keeps its old text
            // until it is shown.
            const std::string text = why.empty() ? acting.caption : acting.caption + ": " + why;
            const char* const now = acting.label->getText();
            if (!now || text != now)
                acting.label->setText(text.c_str());
        }
    }
}

// Both flags are written on each call, so leaving a mode clears its filter: 5.9 counts as 5 and
// sets the source filter, 3 sets the row filter, 4 clears both. NaN, infinities and values too
// large for an int become -1, which also clears both; casting them directly would be undefined.
void XMLGUIEditor::applyModulationMidiMode(float mode)
{
    // The mode's whole part; what no int holds is neither mode.
    const int32_t whole = std::isfinite(mode) && std::fabs(mode) < 2147483520.0f ? int32_t(mode) : -1;
    for (const auto& set : m_modulationLinksSets.all()) {
        set->handle->setSourceFilterFlag(whole == 5);
        set->handle->setRowFilterFlag(whole == 3);
    }
}

void XMLGUIEditor::enableModulationSourceFilter2()
{
    for (const auto& set : m_modulationLinksSets.all())
        set->handle->setSourceFilterFlag2(true);
}

// Only the current set's list gets the message. Without a set, a container or a list it is dropped
// silently.
void XMLGUIEditor::sendModulationLinksMessage(const std::string& message)
{
    // The links container hands such texts down to its inner view, whose list acts on
    // "addLink|" and "removeLink|".
    ModulationLinksDataSources* set = m_modulationLinksSets.current();
    ModulationLinksHost* container = set ? set->handle->getContainer() : nullptr;
    if (ModulationLinkList* list = container ? container->getModulationLinkList() : nullptr)
        list->handleMessage(message);
}

void XMLGUIEditor::releaseModulationLists()
{
    // The manager lets go first, so it never points into a set that has been cleared.
    viewContainerManager.setDestinationsDataSource(nullptr);
    m_modulationLinksSets.clear();
}
