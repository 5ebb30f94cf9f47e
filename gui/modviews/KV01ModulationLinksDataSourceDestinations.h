// The modulation destinations: every parameter of the active slot that has a name and
// modulation flags, reloaded from the slot's descriptors whenever the editor refreshes
// them. Settings from the GUI description group destinations by name prefix into
// titled sections (or nested categories), rename and sort them.
#pragma once

#include "KV01ModulationLinksDataSource.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

struct ParameterInfo;

// The destination settings of the GUI description, as the editor collects them from
// the "modulationDestinations…" properties before it makes the lists.
struct ModulationDestinationSettings {
    bool sortAlphabetically = false;
    bool prefixCategories = false;
    std::vector<std::string> prefixOrder;
    std::map<std::string, std::string> prefixTitles;
    std::map<std::string, std::string> prefixDisplayNames;
    std::map<std::string, std::string> displayNameReplaces;
    std::map<std::string, std::string> labelReplaces;

    // Takes one GUI property when it is one of the six destination settings; false
    // for any other name. Maps read "key=value" parts between ";", parts without
    // exactly one "=" ignored, the first part of a key kept.
    bool readProperty(const std::string& name, const std::string& value);
};

// When a destination moves anything, by the values of the slot's parameters: a program
// may leave a parameter without effect (the user patch under a ROM instrument, the
// melodic layer under a drum kit, a chip family's own controls). The text is a list of
// rules between ";", each "NAMES=CONDITION": NAMES are parameter names between ",", a
// name ending in "*" standing for every name it begins; CONDITION is "always", "never", or
// alternatives between "|", each terms between "&" of the form "NUMBER OP VALUE" with
// OP one of "eq", "diff", "lt", "gt", "lte", "gte". The first rule naming a parameter
// decides; a parameter no rule names always acts. Malformed rules are skipped. A
// condition may end in ":CAUSE", the words a knob's line and a matrix row give for why
// the parameter moves nothing while the rule does not hold.
class ModulationDestinationRules {
public:
    // Adds the rules of one text after those read before.
    void read(const std::string& text);
    bool empty() const { return rules.empty(); }
    // The parameters whose values the conditions read.
    const std::set<std::uint16_t>& watched() const { return watchedParameters; }
    // Whether a parameter of that name acts for the values: the first rule naming it
    // holds, or none names it.
    bool acts(const char* name, const std::function<float(std::uint16_t)>& valueOf) const;
    // Why a parameter of that name does not act: the cause of the last rule naming it
    // that does not hold (later rules are the wider ones: a layer off outweighs a
    // switch of the patch it would play). Empty while it acts or no such rule has one.
    std::string cause(const char* name, const std::function<float(std::uint16_t)>& valueOf) const;
    // The numbers of the named descriptors whose rule does not hold for the values,
    // with their causes where one is wanted.
    std::set<std::uint16_t> inert(const ParameterInfo* descriptors, std::size_t count,
                                  const std::function<float(std::uint16_t)>& valueOf,
                                  std::map<std::uint16_t, std::string>* causes = nullptr) const;

private:
    struct Term {
        std::uint16_t parameter = 0;
        std::string op;
        float value = 0.0f;
    };
    struct Rule {
        std::vector<std::string> names;
        // Alternatives of terms; none: never, unless always.
        std::vector<std::vector<Term>> alternatives;
        bool always = false;
        std::string cause;
    };
    static bool names(const Rule& rule, const char* name);
    static bool holds(const Rule& rule, const std::function<float(std::uint16_t)>& valueOf);
    std::vector<Rule> rules;
    std::set<std::uint16_t> watchedParameters;
};

class KV01ModulationLinksDataSourceDestinations : public KV01ModulationLinksDataSource {
public:
    // Root 0 and "None" 1 only, until the first load.
    KV01ModulationLinksDataSourceDestinations(const std::string& name, bool sortAlphabetically);

    // Section title rows are marked isTitle (without a filter; with one they count as
    // leaves without flags). While inert destinations are hidden, they and categories
    // holding nothing else are left out.
    bool getChildren(std::uint32_t code, std::vector<ModulationListEntry>& out,
                     const KV01ModulationLinksDataSourceFilter* filter) const override;

    void setPrefixOrder(const std::vector<std::string>& order) { prefixOrder = order; }
    void setPrefixTitles(const std::map<std::string, std::string>& m) { prefixTitles = m; }
    void setPrefixDisplayNames(const std::map<std::string, std::string>& m) { prefixDisplayNames = m; }
    void setDisplayNameReplaces(const std::map<std::string, std::string>& m) { displayNameReplaces = m; }
    void setLabelReplaces(const std::map<std::string, std::string>& m) { labelReplaces = m; }
    void setPrefixCategories(bool on) { prefixCategories = on; }
    // Every setting but the sort order, which the constructor takes.
    void applySettings(const ModulationDestinationSettings& settings);

    // Rebuilds the whole list; every code of an earlier load becomes invalid. Null
    // descriptors (or a count of 0) leave "None" alone.
    void loadFromParameters(const ParameterInfo* descriptors, std::size_t count);

    bool getCodeForParameter(std::uint16_t parameter, std::int32_t& out) const;
    bool getModFlags(std::uint32_t code, std::uint16_t& out) const;
    bool getModeFlags(std::uint32_t code, std::uint8_t& out) const;
    bool getParamFlags(std::uint32_t code, std::uint8_t& out) const;
    bool hasNonNegativeMinimum(std::uint32_t code) const;
    bool isTitleCode(std::uint32_t code) const { return titleCodes.count(code) != 0; }
    // The parameters that move nothing for the slot's program, by number; they stay in
    // the list (links to them still read and show) but menus that hide inert entries
    // do not offer them.
    void setInertParameters(const std::set<std::uint16_t>& numbers,
                            std::map<std::uint16_t, std::string> causes = {})
    {
        inertParameters = numbers;
        inertCauses = std::move(causes);
    }
    void setHideInert(bool on) { hideInert = on; }
    bool isInert(std::uint32_t code) const;
    // The acting rules' words for why an inert destination moves nothing; empty when
    // it acts or its rule gives none.
    std::string inertCause(std::uint32_t code) const;
    // The parameters whose value is at the top of their range, by number: an Offset
    // cannot raise them, so a new link to one starts with a math that moves it.
    void setTopParameters(std::set<std::uint16_t> numbers) { topParameters = std::move(numbers); }
    const std::set<std::uint16_t>& getTopParameters() const { return topParameters; }
    bool isAtTop(std::uint32_t code) const;
    // The lowest code labelled text whose node is a child of parent.
    bool findChildByLabel(const tessiv::TreeNode* parent, const std::string& text, std::uint32_t& out) const;

private:
    struct Pending {
        std::size_t index;
        std::string name;
    };
    void addDestination(tessiv::TreeNode* parent, std::uint32_t code, const ParameterInfo& info,
                        const std::string& nodeName, const std::string& label, const std::string& displayName);
    // The head of a prefix's section: the node its members go under, and the code of
    // its title row (0 without one).
    tessiv::TreeNode* sectionHead(const std::string& prefix, std::uint32_t& counter, std::uint32_t& titleCode);

    bool sortAlphabetically;
    std::map<std::string, std::string> prefixTitles;
    std::vector<std::string> prefixOrder;
    std::map<std::string, std::string> prefixDisplayNames;
    std::map<std::string, std::string> displayNameReplaces;
    std::map<std::string, std::string> labelReplaces;
    std::map<std::uint32_t, std::uint8_t> titleCodes;
    bool prefixCategories = false;
    std::map<std::uint32_t, std::uint8_t> modes;
    std::map<std::uint32_t, std::uint16_t> modFlags;
    std::map<std::uint16_t, std::int32_t> codeByParameter;
    std::map<std::uint32_t, std::uint8_t> nonNegativeCodes;
    std::map<std::uint32_t, std::uint16_t> paramFlags;
    std::map<std::uint32_t, std::uint16_t> parameterByCode;
    std::set<std::uint16_t> inertParameters;
    std::map<std::uint16_t, std::string> inertCauses;
    std::set<std::uint16_t> topParameters;
    bool hideInert = false;

    // Whether a category holds a destination that is not inert, at any depth.
    bool holdsActive(std::uint32_t code) const;
};
