// The list models behind the modulation menus and the links table: a tree of entries,
// each known by a code, with a label (menu text), a code name (what link texts store)
// and an optional display name. Categories are entries with children and carry no
// code name.
//
// A code is valid within one list and one filling only: the destinations list renews
// every code when it loads, so anything that outlives a filling keeps code names.
// User-interface thread only.
#pragma once

#include <TVK/TreeNode.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class COptionMenu;
struct CRect;
class KV01ModulationLinksDataSource;
class KV01ModulationLinksDataSourceFilter;

// One child as getChildren hands it out.
struct ModulationListEntry {
    std::uint32_t code = 0;
    std::string name;
    bool isTitle = false; // a destinations section title row
    bool enabled = true;  // false: listed although the filter rejects it
};

class ModulationListListener {
public:
    virtual ~ModulationListListener() = default;
    virtual void listChanged(KV01ModulationLinksDataSource* list) = 0;
};

class KV01ModulationLinksDataSource {
public:
    explicit KV01ModulationLinksDataSource(const std::string& name);
    virtual ~KV01ModulationLinksDataSource();
    KV01ModulationLinksDataSource(const KV01ModulationLinksDataSource&) = delete;
    KV01ModulationLinksDataSource& operator=(const KV01ModulationLinksDataSource&) = delete;

    // False for a code the list does not have or a leaf.
    virtual bool hasChildren(std::uint32_t code) const;
    // Appends the children of the code (out is not cleared); false, nothing appended,
    // for a code the list does not have. With a filter, leaves it rejects and
    // categories without an accepted leaf below them are left out, or listed disabled
    // while the list shows disabled entries.
    virtual bool getChildren(std::uint32_t code, std::vector<ModulationListEntry>& out,
                             const KV01ModulationLinksDataSourceFilter* filter) const;
    // Each false, out untouched, when the code has no such text.
    virtual bool getLabel(std::uint32_t code, std::string& out) const;
    virtual bool getCodeName(std::uint32_t code, std::string& out) const;
    virtual bool getDisplayName(std::uint32_t code, std::string& out) const;
    // The lowest code whose label (code name) equals the text byte for byte.
    virtual bool codeForLabel(const std::string& text, std::uint32_t& outCode) const;
    virtual bool codeForName(const std::string& text, std::uint32_t& outCode) const;
    virtual void addListener(ModulationListListener* listener);
    virtual void removeListener(ModulationListListener* listener);
    virtual void notifyListeners();
    // Whether filtered children include the rejected ones, disabled.
    virtual void setMode(bool showDisabled);
    virtual bool getMode() const;

    bool getNodeName(std::uint32_t code, std::string& out) const;
    const std::string& getName() const { return name; }

protected:
    // The root and its code; replaces (and destroys) any earlier tree.
    tessiv::TreeNode* makeRoot(std::uint32_t code);
    // A new node under the parent, entered in `nodes`.
    tessiv::TreeNode* addNode(tessiv::TreeNode* parent, std::uint32_t code, const std::string& nodeName);
    // Takes a node and its subtree out of the tree and the maps, and destroys it.
    void removeNode(std::uint32_t code);
    // The tree and every text map emptied.
    void clearContent();
    // Walks the category path (";"-separated labels) from the root, making each
    // category that no entry carries yet as a label; the last one reached.
    tessiv::TreeNode* categoryFor(const std::string& path, std::uint32_t& counter);
    // The value at code in one of the code maps; false (out untouched) when none.
    template <typename T>
    static bool lookUp(const std::map<std::uint32_t, T>& map, std::uint32_t code, T& out)
    {
        const auto it = map.find(code);
        if (it == map.end())
            return false;
        out = it->second;
        return true;
    }
    // The union of every modulation source flag: what "None" carries so that it fits
    // any destination.
    static std::uint16_t allModulationFlags();

    std::string name;
    std::unique_ptr<tessiv::TreeNode> root;
    std::map<std::uint32_t, tessiv::TreeNode*> nodes;
    std::map<std::uint32_t, std::string> labels;
    std::map<std::uint32_t, std::string> codeNames;
    std::map<std::uint32_t, std::string> displayNames;
    bool showDisabled = false;
    std::vector<ModulationListListener*> listeners;

private:
    // 0 no accepted leaf below, 1 accepted, 2 only rejected ones (listed disabled),
    // 3 both (listed enabled).
    int categoryStatus(const tessiv::TreeNode* node, const KV01ModulationLinksDataSourceFilter& filter) const;
};

// Adds the category `code` of the list to parentMenu as a sub-menu titled `title`
// (one disabled entry when expand is false). Sub-categories become nested sub-menus;
// every leaf's menu index is mapped to its code in the sub-menu's translator, codes in
// usedCodes are listed disabled, and the entry of selectedCode becomes current.
void fillMenuFromList(const CRect& rect, std::uint32_t selectedCode, std::uint32_t code, const std::string& title,
                      const KV01ModulationLinksDataSource* list, const KV01ModulationLinksDataSourceFilter* filter,
                      COptionMenu* parentMenu, bool expand, const std::vector<std::uint32_t>* usedCodes = nullptr);
