#include <TVK/TreeNode.h>

#include <algorithm>

namespace tessiv {

TreeNode::TreeNode(std::int32_t nodeTag, TreeNode* parentNode) : tag(nodeTag), parent(parentNode) {}

TreeNode::~TreeNode()
{
    for (TreeNode* child : children)
        delete child;
}

TreeNode* TreeNode::getChild(std::uint32_t index) const
{
    return index < children.size() ? children[index] : nullptr;
}

TreeNode* TreeNode::findChild(const vktstring& text) const
{
    for (TreeNode* child : children)
        if (child->name == text)
            return child;
    return nullptr;
}

void TreeNode::addChild(TreeNode* child) { children.push_back(child); }

void TreeNode::insertChild(std::uint32_t index, TreeNode* child)
{
    if (index < children.size())
        children.insert(children.begin() + index, child);
    else
        children.push_back(child);
}

void TreeNode::insertChildBefore(TreeNode* existing, TreeNode* child)
{
    children.insert(std::find(children.begin(), children.end(), existing), child);
}

TreeNode* TreeNode::removeChild(TreeNode* child)
{
    auto it = std::find(children.begin(), children.end(), child);
    if (it == children.end())
        return nullptr;
    children.erase(it);
    return child;
}

bool TreeNode::isAncestorOf(const TreeNode* node) const
{
    for (const TreeNode* child : children)
        if (child == node || child->isAncestorOf(node))
            return true;
    return false;
}

bool TreeNode::getAttribute(const vktstring& key, vktstring& value) const
{
    auto it = attributes.find(key);
    if (it == attributes.end())
        return false;
    value = it->second;
    return true;
}

bool TreeNode::getData(const vktstring& key, std::uintptr_t& value) const
{
    auto it = data.find(key);
    if (it == data.end())
        return false;
    value = it->second;
    return true;
}

} // namespace tessiv
