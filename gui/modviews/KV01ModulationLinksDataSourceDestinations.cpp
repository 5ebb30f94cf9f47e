/*
 * Lists the parameters that can be modulation destinations, grouped by name prefix, and works out
 * which of them have no effect at the moment. ModulationDestinationSettings reads the layout from
 * properties, applySettings hands it to the list, and loadFromParameters builds the tree from it,
 * so loading comes last. ModulationDestinationRules tests conditions on parameter values and
 * yields inert parameter indices; getChildren leaves entries out by such indices while hideInert
 * is on. Each load renumbers the codes, so codeByParameter and parameterByCode connect them to the
 * lasting indices.
 */
#include "KV01ModulationLinksDataSourceDestinations.h"

#include <TVK/ParameterInfo.h>
#include <TVK/Strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Replaces out: "a=x;b;a=z" gives just a with x. An entry that does not split into exactly two
// pieces is skipped, and emplace keeps the first value of a repeated key.
void readPairs(const std::string& value, std::map<std::string, std::string>& out)
{
    out.clear();
    std::vector<std::string> parts;
    splitString(value, ";", parts);
    for (const std::string& part : parts) {
        std::vector<std::string> pair;
        splitString(part, "=", pair);
        if (pair.size() == 2)
            out.emplace(pair[0], pair[1]);
    }
}

std::uint8_t allModulationModes()
{
    std::vector<std::uint8_t> bits;
    listModulationModes(bits);
    std::uint8_t all = 0;
    for (const std::uint8_t b : bits)
        all = static_cast<std::uint8_t>(all | b);
    return all;
}

std::string valueOr(const std::map<std::string, std::string>& map, const std::string& key,
                    const std::string& fallback)
{
    const auto it = map.find(key);
    return it == map.end() ? fallback : it->second;
}

// NaN has to be caught before the operators, because it compares unequal to everything and would
// make "diff" hold.
bool termHolds(const std::string& op, float value, float wanted)
{
    // No value (not heard yet) holds no term.
    if (std::isnan(value))
        return false;
    if (op == "eq")
        return value == wanted;
    if (op == "diff")
        return value != wanted;
    if (op == "lt")
        return value < wanted;
    if (op == "gt")
        return value > wanted;
    if (op == "lte")
        return value <= wanted;
    if (op == "gte")
        return value >= wanted;
    return false;
}

// A star counts only as the last character and stands for any rest, even an empty one: "Env*" fits
// "Env" and "Env2", and "*" fits every name. The name must not be null.
bool nameMatches(const std::string& pattern, const char* name)
{
    if (!pattern.empty() && pattern.back() == '*')
        return std::strncmp(name, pattern.c_str(), pattern.size() - 1) == 0;
    return pattern == name;
}

} // namespace

// Appends to the rules already read, in text order, which matters because acts goes by the first
// rule that names a destination. "A,B*=12 eq 1&13 gt 0.5|14 eq 2:off" gives the patterns A and B*,
// one alternative of two terms, one of a single term, and the cause "off". A malformed rule is
// dropped and the others are still read.
void ModulationDestinationRules::read(const std::string& text)
{
    std::vector<std::string> parts;
    splitString(text, ";", parts);
    for (const std::string& part : parts) {
        const std::size_t equals = part.find('=');
        if (equals == std::string::npos || equals == 0)
            continue;
        Rule rule;
        splitString(part.substr(0, equals), ",", rule.names);
        std::string condition = part.substr(equals + 1);
        if (const std::size_t colon = condition.find(':'); colon != std::string::npos) {
            rule.cause = condition.substr(colon + 1);
            condition.erase(colon);
        }
        bool valid = !rule.names.empty();
        rule.always = condition == "always";
        // "never" needs no parsing: always stays false and alternatives stays empty, so holds
        // finds nothing true.
        if (condition != "never" && !rule.always) {
            std::vector<std::string> alternatives;
            splitString(condition, "|", alternatives);
            for (const std::string& alternative : alternatives) {
                std::vector<std::string> terms;
                splitString(alternative, "&", terms);
                std::vector<Term> parsed;
                for (const std::string& term : terms) {
                    std::vector<std::string> words;
                    for (std::size_t at = 0; at < term.size();) {
                        const std::size_t from = term.find_first_not_of(' ', at);
                        if (from == std::string::npos)
                            break;
                        const std::size_t to = std::min(term.find(' ', from), term.size());
                        words.push_back(term.substr(from, to - from));
                        at = to;
                    }
                    char* end = nullptr;
                    // end stays null unless strtol runs, and the next test relies on that. It also
                    // rejects trailing characters, as in "12x", and numbers that do not fit the
                    // 16-bit parameter index.
                    const long number = words.size() == 3 ? std::strtol(words[0].c_str(), &end, 10) : -1;
                    if (words.size() != 3 || !end || *end || number < 0 || number > 0xFFFF) {
                        valid = false;
                        break;
                    }
                    Term t;
                    t.parameter = static_cast<std::uint16_t>(number);
                    t.op = words[1];
                    t.value = std::strtof(words[2].c_str(), &end);
                    static const std::set<std::string> kOps = {"eq", "diff", "lt", "gt", "lte", "gte"};
                    if (*end || words[2].empty() || !kOps.count(t.op)) {
                        valid = false;
                        break;
                    }
                    parsed.push_back(t);
                }
                // One bad term makes the whole rule invalid, so a condition is never applied in
                // part.
                if (!valid || parsed.empty()) {
                    valid = false;
                    break;
                }
                rule.alternatives.push_back(std::move(parsed));
            }
            valid = valid && !rule.alternatives.empty();
        }
        if (!valid)
            continue;
        // Comes after the validity test, so that dropped rules add nothing to watch, and before
        // the move, which takes the terms away.
        for (const auto& alternative : rule.alternatives)
            for (const Term& t : alternative)
                watchedParameters.insert(t.parameter);
        rules.push_back(std::move(rule));
    }
}

bool ModulationDestinationRules::names(const Rule& rule, const char* name)
{
    return std::any_of(rule.names.begin(), rule.names.end(),
                       [&](const std::string& pattern) { return nameMatches(pattern, name); });
}

// An alternative needs all its terms and a rule needs one alternative, so '&' binds tighter than
// '|'. Both searches stop early, so valueOf may not be asked for every parameter.
bool ModulationDestinationRules::holds(const Rule& rule, const std::function<float(std::uint16_t)>& valueOf)
{
    const auto termsHold = [&](const std::vector<Term>& terms) {
        return std::all_of(terms.begin(), terms.end(),
                           [&](const Term& t) { return termHolds(t.op, valueOf(t.parameter), t.value); });
    };
    return rule.always || std::any_of(rule.alternatives.begin(), rule.alternatives.end(), termsHold);
}

// A name that no rule mentions acts. Otherwise the first rule naming it decides alone, so a narrow
// pattern has to stand before a wider one.
bool ModulationDestinationRules::acts(const char* name, const std::function<float(std::uint16_t)>& valueOf) const
{
    const auto first = std::find_if(rules.begin(), rules.end(), [&](const Rule& rule) { return names(rule, name); });
    return first == rules.end() || holds(*first, valueOf);
}

std::string ModulationDestinationRules::cause(const char* name,
                                              const std::function<float(std::uint16_t)>& valueOf) const
{
    std::string out;
    if (acts(name, valueOf))
        return out;
    for (const Rule& rule : rules)
        if (!rule.cause.empty() && names(rule, name) && !holds(rule, valueOf))
            out = rule.cause;
    return out;
}

// Collects the index field of the descriptors, not their positions in the array. Null descriptors
// give an empty set, and causes may be null when only the set is wanted.
std::set<std::uint16_t> ModulationDestinationRules::inert(const ParameterInfo* descriptors, std::size_t count,
                                                          const std::function<float(std::uint16_t)>& valueOf,
                                                          std::map<std::uint16_t, std::string>* causes) const
{
    std::set<std::uint16_t> out;
    for (std::size_t i = 0; descriptors && i < count; ++i) {
        const char* const name = descriptors[i].name;
        if (!name || descriptors[i].auxWord == 0 || acts(name, valueOf))
            continue;
        out.insert(descriptors[i].index);
        if (causes)
            if (std::string why = cause(name, valueOf); !why.empty())
                (*causes)[descriptors[i].index] = std::move(why);
    }
    return out;
}

// An unknown name returns false and changes nothing. A known one replaces the earlier value, and a
// flag is on only for the exact text "1".
bool ModulationDestinationSettings::readProperty(const std::string& name, const std::string& value)
{
    if (name == "modulationDestinationsAlphaOrder") {
        sortAlphabetically = value == "1";
    } else if (name == "modulationDestinationsPrefixCategories") {
        prefixCategories = value == "1";
    } else if (name == "modulationDestinationsPrefixOrder") {
        prefixOrder.clear();
        splitString(value, ";", prefixOrder);
    } else if (name == "modulationDestinationsPrefixTitles") {
        readPairs(value, prefixTitles);
    } else if (name == "modulationDestinationsPrefixDisplayNames") {
        readPairs(value, prefixDisplayNames);
    } else if (name == "modulationDestinationsDisplayNameReplaces") {
        readPairs(value, displayNameReplaces);
    } else if (name == "modulationDestinationsLabelReplaces") {
        readPairs(value, labelReplaces);
    } else {
        return false;
    }
    return true;
}

KV01ModulationLinksDataSourceDestinations::KV01ModulationLinksDataSourceDestinations(const std::string& name,
                                                                                     bool sortAlphabetically)
    : KV01ModulationLinksDataSource(name), sortAlphabetically(sortAlphabetically)
{
    // Code 1 exists before any load, but its modes and flags are entered by loadFromParameters, so
    // getModFlags and getModeFlags return false for it until then.
    tessiv::TreeNode* top = makeRoot(0);
    addNode(top, 1, "None");
    labels[1] = "None";
}

// Has to run before loadFromParameters, which reads these values while it builds. The sort flag is
// not among them; the constructor takes it.
void KV01ModulationLinksDataSourceDestinations::applySettings(const ModulationDestinationSettings& settings)
{
    setPrefixOrder(settings.prefixOrder);
    setPrefixTitles(settings.prefixTitles);
    setPrefixDisplayNames(settings.prefixDisplayNames);
    setDisplayNameReplaces(settings.displayNameReplaces);
    setLabelReplaces(settings.labelReplaces);
    setPrefixCategories(settings.prefixCategories);
}

bool KV01ModulationLinksDataSourceDestinations::getChildren(std::uint32_t code, std::vector<ModulationListEntry>& out,
                                                            const KV01ModulationLinksDataSourceFilter* filter) const
{
    // The base appends, so entries the caller already had lie below first and must be neither
    // marked nor erased.
    const std::size_t first = out.size();
    if (!KV01ModulationLinksDataSource::getChildren(code, out, filter))
        return false;
    // Title rows are leaves: a filter rejects them like any entry without flags.
    for (std::size_t i = first; i < out.size(); ++i)
        out[i].isTitle = (!filter || hasChildren(out[i].code)) && isTitleCode(out[i].code);
    if (hideInert && !inertParameters.empty())
        out.erase(std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                                 [this](const ModulationListEntry& entry) {
                                     if (hasChildren(entry.code))
                                         return !holdsActive(entry.code);
                                     // An empty category offers nothing either.
                                     const bool category = entry.code != 1 && !parameterByCode.count(entry.code);
                                     // "None" (code 1) has no parameter either; its exemption
                                     // above keeps it from being dropped as an empty category.
                                     return category || isInert(entry.code);
                                 }),
                  out.end());
    return true;
}

bool KV01ModulationLinksDataSourceDestinations::isAtTop(std::uint32_t code) const
{
    const auto it = parameterByCode.find(code);
    return it != parameterByCode.end() && topParameters.count(it->second) != 0;
}

// The inert set is keyed by parameter index and loadFromParameters does not clear it, so it still
// fits after the codes are renumbered.
bool KV01ModulationLinksDataSourceDestinations::isInert(std::uint32_t code) const
{
    const auto it = parameterByCode.find(code);
    return it != parameterByCode.end() && inertParameters.count(it->second) != 0;
}

// Empty both for an entry that is not inert and for an inert one without a known cause; isInert
// tells them apart.
std::string KV01ModulationLinksDataSourceDestinations::inertCause(std::uint32_t code) const
{
    const auto it = parameterByCode.find(code);
    if (it == parameterByCode.end() || !inertParameters.count(it->second))
        return {};
    const auto why = inertCauses.find(it->second);
    return why == inertCauses.end() ? std::string() : why->second;
}

// Searches depth first and stops at the first destination that is not inert. Entries without a
// parameter do not count.
bool KV01ModulationLinksDataSourceDestinations::holdsActive(std::uint32_t code) const
{
    const auto node = nodes.find(code);
    if (node == nodes.end())
        return false;
    std::vector<tessiv::TreeNode*> children;
    node->second->getChildren(children);
    for (const tessiv::TreeNode* child : children) {
        const auto c = static_cast<std::uint32_t>(child->getTag());
        if (hasChildren(c) ? holdsActive(c) : parameterByCode.count(c) && !isInert(c))
            return true;
    }
    return false;
}

// Enters the code in the tree and the maps together so that later lookups agree. The descriptor's
// name must not be null, since codeNames stores it as a string.
void KV01ModulationLinksDataSourceDestinations::addDestination(tessiv::TreeNode* parent, std::uint32_t code,
                                                               const ParameterInfo& info, const std::string& nodeName,
                                                               const std::string& label,
                                                               const std::string& displayName)
{
    // Packed descriptor: fields are read by value.
    const char* const fullName = info.name;
    const std::uint8_t allowedModes = info.auxByte;
    const std::uint16_t flags = info.auxWord;
    const std::uint8_t infoFlags = info.flags;
    const std::uint16_t number = info.index;
    const float minimum = info.minValue;

    addNode(parent, code, nodeName);
    labels[code] = label;
    codeNames[code] = fullName;
    displayNames[code] = displayName;
    modes[code] = allowedModes;
    modFlags[code] = flags;
    // Just bit 0x40 is kept: 0x41 is stored as 64 and 0x3F as 0.
    paramFlags[code] = (infoFlags & 0x40) ? 64 : 0;
    // emplace keeps the first code when descriptors share an index, while parameterByCode records
    // the index for each code.
    codeByParameter.emplace(number, static_cast<std::int32_t>(code));
    parameterByCode[code] = number;
    if (minimum >= 0.0f)
        nonNegativeCodes[code] = 1;
}

// Finds or makes the parent node for one prefix. titleCode is nonzero on return only when a title
// row was made, which lets the caller remove it if the section stays empty; 0 can serve as the
// mark because it is the root's code.
tessiv::TreeNode* KV01ModulationLinksDataSourceDestinations::sectionHead(const std::string& prefix,
                                                                         std::uint32_t& counter,
                                                                         std::uint32_t& titleCode)
{
    titleCode = 0;
    const auto title = prefixTitles.find(prefix);
    if (title == prefixTitles.end())
        return root.get();
    if (!prefixCategories) {
        titleCode = counter++;
        addNode(root.get(), titleCode, title->second);
        titleCodes[titleCode] = 1;
        return root.get();
    }
    // Here the title is a path: "Env:Time" and then "Env:Level" make Env once, with Time and Level
    // below it. Unlike categoryFor, the search covers just the children of current, so equal
    // labels in different branches stay apart.
    tessiv::TreeNode* current = root.get();
    std::vector<std::string> parts;
    splitString(title->second, ":", parts);
    for (const std::string& part : parts) {
        std::uint32_t code = 0;
        if (findChildByLabel(current, part, code)) {
            current = nodes[code];
            continue;
        }
        code = counter++;
        current = addNode(current, code, part);
        labels[code] = part;
    }
    return current;
}

// Rebuilds the whole list: 0 is the root, 1 is "None", and codes from 2 on follow the order of
// creation. Null descriptors leave just "None".
void KV01ModulationLinksDataSourceDestinations::loadFromParameters(const ParameterInfo* descriptors, std::size_t count)
{
    // makeRoot clears only the base's maps; these would otherwise keep codes of the old numbering.
    titleCodes.clear();
    modes.clear();
    modFlags.clear();
    codeByParameter.clear();
    parameterByCode.clear();
    nonNegativeCodes.clear();
    paramFlags.clear();
    tessiv::TreeNode* top = makeRoot(0);
    addNode(top, 1, "None");
    labels[1] = "None";
    modes[1] = allModulationModes();
    modFlags[1] = allModulationFlags();
    paramFlags[1] = 0;
    if (!descriptors)
        count = 0;

    std::vector<Pending> pending;
    for (std::size_t i = 0; i < count; ++i) {
        const char* const n = descriptors[i].name;
        const std::uint16_t flags = descriptors[i].auxWord;
        if (n && flags != 0)
            pending.push_back({i, n});
    }
    std::uint32_t counter = 2;

    if (prefixOrder.empty()) {
        if (sortAlphabetically) {
            // Stable: of equal names the lowest index comes first and is kept.
            std::stable_sort(pending.begin(), pending.end(),
                             [](const Pending& a, const Pending& b) { return a.name < b.name; });
            // unique drops only neighbours, so it needs the sort. Names B, A, B at positions 0, 1,
            // 2 become A(1), B(0), B(2); B(2) is dropped, A gets code 2 and B(0) code 3.
            pending.erase(std::unique(pending.begin(), pending.end(),
                                      [](const Pending& a, const Pending& b) { return a.name == b.name; }),
                          pending.end());
        }
        for (const Pending& p : pending)
            addDestination(top, counter++, descriptors[p.index], p.name, p.name, p.name);
        return;
    }

    // Each prefix claims from what earlier ones left, so a longer prefix must come before a
    // shorter one that it begins with.
    for (const std::string& prefix : prefixOrder) {
        std::uint32_t titleCode = 0;
        tessiv::TreeNode* parent = sectionHead(prefix, counter, titleCode);

        struct Member {
            std::size_t pendingIndex;
            std::string remainder;
        };
        std::vector<Member> members;
        for (std::size_t k = 0; k < pending.size(); ++k) {
            const std::string& fullName = pending[k].name;
            if (fullName.compare(0, prefix.size(), prefix) != 0)
                continue;
            // The replacement is for the whole name and is cut by the prefix's length: with prefix
            // "Env1", "Env1Atk" replaced by "Env1Attack" leaves "Attack".
            const std::string label = valueOr(labelReplaces, fullName, fullName);
            // A label replacement shorter than the prefix leaves nothing to show: the
            // parameter waits for a later section.
            if (label.size() < prefix.size())
                continue;
            members.push_back({k, label.substr(prefix.size())});
        }
        if (sortAlphabetically) {
            std::stable_sort(members.begin(), members.end(),
                             [](const Member& a, const Member& b) { return a.remainder < b.remainder; });
            // A duplicate dropped here is not marked as taken, so it stays in pending for a later
            // section or the leftovers.
            members.erase(std::unique(members.begin(), members.end(),
                                      [](const Member& a, const Member& b) { return a.remainder == b.remainder; }),
                          members.end());
        }
        const std::string shownPrefix = valueOr(prefixDisplayNames, prefix, "");
        // Members refer to pending by position, so claimed entries are only marked until the
        // section is done.
        std::vector<bool> taken(pending.size(), false);
        for (const Member& m : members) {
            const Pending& p = pending[m.pendingIndex];
            const std::string nodeName = valueOr(displayNameReplaces, m.remainder, m.remainder);
            // If remainder "Atk" is replaced by "Attack" and the prefix is shown as "E1 ", the
            // node name is "Attack", the label "Atk" and the display name "E1 Attack".
            addDestination(parent, counter++, descriptors[p.index], nodeName, m.remainder, shownPrefix + nodeName);
            taken[m.pendingIndex] = true;
        }
        std::vector<Pending> rest;
        for (std::size_t k = 0; k < pending.size(); ++k)
            if (!taken[k])
                rest.push_back(std::move(pending[k]));
        pending = std::move(rest);

        // The row was made before the members were known. Its code is not reused, which leaves a
        // gap in the numbering, and removeNode does not touch titleCodes.
        if (titleCode != 0 && members.empty()) {
            removeNode(titleCode);
            titleCodes.erase(titleCode);
        }
    }

    if (pending.empty())
        return;
    tessiv::TreeNode* parent = top;
    // Leftovers get a heading only when sections have titles. With categories they go below
    // "Others"; otherwise it is a title row and they stay beside it under the root.
    if (!prefixTitles.empty()) {
        const std::uint32_t others = counter++;
        tessiv::TreeNode* head = addNode(top, others, "Others");
        if (prefixCategories)
            parent = head;
        else
            titleCodes[others] = 1;
    }
    for (const Pending& p : pending)
        addDestination(parent, counter++, descriptors[p.index], p.name, p.name,
                       valueOr(displayNameReplaces, p.name, p.name));
}

bool KV01ModulationLinksDataSourceDestinations::getCodeForParameter(std::uint16_t parameter, std::int32_t& out) const
{
    const auto it = codeByParameter.find(parameter);
    if (it == codeByParameter.end())
        return false;
    out = it->second;
    return true;
}

bool KV01ModulationLinksDataSourceDestinations::getModFlags(std::uint32_t code, std::uint16_t& out) const
{
    return lookUp(modFlags, code, out);
}

bool KV01ModulationLinksDataSourceDestinations::getModeFlags(std::uint32_t code, std::uint8_t& out) const
{
    return lookUp(modes, code, out);
}

bool KV01ModulationLinksDataSourceDestinations::getParamFlags(std::uint32_t code, std::uint8_t& out) const
{
    // lookUp needs one type for the map's values and its result, hence the 16-bit local; stored
    // values are 0 or 64, so narrowing loses nothing.
    std::uint16_t flags = 0;
    if (!lookUp(paramFlags, code, flags))
        return false;
    out = static_cast<std::uint8_t>(flags & 0xFF);
    return true;
}

bool KV01ModulationLinksDataSourceDestinations::hasNonNegativeMinimum(std::uint32_t code) const
{
    return nonNegativeCodes.count(code) != 0;
}

bool KV01ModulationLinksDataSourceDestinations::findChildByLabel(const tessiv::TreeNode* parent,
                                                                 const std::string& text, std::uint32_t& out) const
{
    // Goes on past a label whose node has another parent, because the same text can occur in
    // several sections. The lowest matching code wins.
    for (const auto& [code, label] : labels) {
        if (label != text)
            continue;
        const auto it = nodes.find(code);
        if (it != nodes.end() && it->second->getParent() == parent) {
            out = code;
            return true;
        }
    }
    return false;
}
