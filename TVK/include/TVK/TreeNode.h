// A general item tree: a name, an integer tag, text attributes, untyped data words
// and owned children. Browser data sources and editors build their item lists from
// it.
//
// A node deletes its children; it never frees what its data words point to, and
// it does not set a child's parent when adopting it: creators pass the parent to
// the child's constructor.
#pragma once

#include <TVK/Strings.h>

#include <cstdint>
#include <map>
#include <vector>

namespace tessiv {

class TreeNode {
public:
    using AttributeMap = std::map<vktstring, vktstring>;
    using DataMap = std::map<vktstring, std::uintptr_t>;

    // Creators store an item index as the tag, 0 for roots. The node does not add
    // itself to the parent.
    explicit TreeNode(std::int32_t tag = 0, TreeNode* parent = nullptr);
    virtual ~TreeNode();
    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;

    std::int32_t getTag() const { return tag; }
    TreeNode* getParent() const { return parent; }
    void setParent(TreeNode* node) { parent = node; }
    const vktstring& getName() const { return name; }
    void setName(const vktstring& text) { name = text; }

    std::size_t getNumChildren() const { return children.size(); }
    // Null when the index is not below the count.
    TreeNode* getChild(std::uint32_t index) const;
    void getChildren(std::vector<TreeNode*>& out) const { out = children; }
    // First child whose name equals the text exactly.
    TreeNode* findChild(const vktstring& text) const;

    // Takes ownership; the child's parent is left as it is.
    void addChild(TreeNode* child);
    // Before the child at the index; appends when the index is not below the count.
    void insertChild(std::uint32_t index, TreeNode* child);
    // In front of `existing`; appends when `existing` is not a child.
    void insertChildBefore(TreeNode* existing, TreeNode* child);
    // Takes the first occurrence out without deleting it; null (nothing changed)
    // when it is not a child.
    TreeNode* removeChild(TreeNode* child);
    // True when the node is a child of this node or of any descendant.
    bool isAncestorOf(const TreeNode* node) const;

    bool getAttribute(const vktstring& key, vktstring& value) const;
    void setAttribute(const vktstring& key, const vktstring& value) { attributes[key] = value; }
    void getAttributes(AttributeMap& out) const { out = attributes; }
    void setAttributes(const AttributeMap& in) { attributes = in; }

    bool getData(const vktstring& key, std::uintptr_t& value) const;
    void setData(const vktstring& key, std::uintptr_t value) { data[key] = value; }
    void getDataMap(DataMap& out) const { out = data; }
    void setDataMap(const DataMap& in) { data = in; }

private:
    std::int32_t tag;
    TreeNode* parent;
    vktstring name;
    AttributeMap attributes;
    DataMap data;
    std::vector<TreeNode*> children;
};

} // namespace tessiv
