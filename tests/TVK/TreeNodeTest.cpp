/*
 * Exercises a node's child list, its ancestor query and its keyed attributes and data words. The
 * root lives on the stack and deletes the children it still holds, so children are made on the
 * heap and handed over. A node taken out again belongs to the caller. Child order is compared as
 * one string of joined names.
 */
#include <TVK/TreeNode.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tessiv::TreeNode;

namespace {

// Passing the parent only sets the node's parent pointer; the node joins the child list when the
// caller adds or inserts it.
TreeNode* named(const std::string& name, int tag, TreeNode* parent)
{
    auto* node = new TreeNode(tag, parent);
    node->setName(name);
    return node;
}

std::string childNames(const TreeNode& node)
{
    std::string names;
    for (std::uint32_t i = 0; i < node.getNumChildren(); ++i)
        names += node.getChild(i)->getName();
    return names;
}

TEST(TreeNode, InsertsRemovesAndFindsChildren)
{
    TreeNode root; // deletes every child still held at the end (LeakSanitizer checks)
    root.addChild(named("b", 1, &root));
    root.insertChild(0, named("a", 2, &root));
    root.insertChild(2, named("d", 3, &root)); // index == count appends
    root.insertChild(99, named("e", 4, &root));
    TreeNode* d = root.findChild("d");
    ASSERT_NE(d, nullptr);
    // The list is a, b, d, e at this point, since index 99 was past the end and appended. Now c
    // goes in front of d.
    root.insertChildBefore(d, named("c", 5, &root));
    TreeNode stranger;
    root.insertChildBefore(&stranger, named("f", 6, &root)); // not a child: appends
    EXPECT_EQ(childNames(root), "abcdef");

    EXPECT_EQ(root.getChild(static_cast<std::uint32_t>(root.getNumChildren())), nullptr);
    // Names match whole and case-sensitively, so neither "D" nor "de" finds "d".
    EXPECT_EQ(root.findChild("D"), nullptr);
    EXPECT_EQ(root.findChild("de"), nullptr);
    EXPECT_EQ(d->getTag(), 3);
    EXPECT_EQ(d->getParent(), &root);

    EXPECT_EQ(root.removeChild(&stranger), nullptr);
    EXPECT_EQ(childNames(root), "abcdef");
    TreeNode* removed = root.removeChild(d);
    ASSERT_EQ(removed, d);
    EXPECT_EQ(childNames(root), "abcef");
    delete removed; // no longer owned by the root

    std::vector<TreeNode*> copy;
    // The copy holds the same pointers; the nodes remain the root's to delete.
    root.getChildren(copy);
    ASSERT_EQ(copy.size(), 5u);
    EXPECT_EQ(copy[0]->getName(), "a");
}

TEST(TreeNode, FindsDescendantsDepthFirst)
{
    TreeNode root;
    TreeNode* branch = named("branch", 1, &root);
    root.addChild(named("leaf", 0, &root));
    root.addChild(branch);
    TreeNode* twig = named("twig", 0, branch);
    branch->addChild(twig);
    TreeNode* bud = named("bud", 0, twig);
    twig->addChild(bud);

    EXPECT_TRUE(root.isAncestorOf(bud));
    EXPECT_TRUE(branch->isAncestorOf(bud));
    EXPECT_FALSE(bud->isAncestorOf(&root));
    // A node is not its own ancestor, and a sibling of the branch is no ancestor of what lies
    // below it.
    EXPECT_FALSE(root.isAncestorOf(&root));
    EXPECT_FALSE(root.getChild(0)->isAncestorOf(bud));
}

TEST(TreeNode, KeepsAttributesAndDataWords)
{
    TreeNode node(7);
    vktstring value = "unchanged";
    // A failed lookup returns false and leaves the output variable as it was.
    EXPECT_FALSE(node.getAttribute("path", value));
    EXPECT_EQ(value, "unchanged");
    node.setAttribute("path", "/a");
    node.setAttribute("path", "/b");
    EXPECT_TRUE(node.getAttribute("path", value));
    EXPECT_EQ(value, "/b");

    int payload = 0;
    std::uintptr_t word = 1;
    EXPECT_FALSE(node.getData("item", word));
    // Data words are integers of pointer size, so an address goes in and comes back through a
    // cast.
    node.setData("item", reinterpret_cast<std::uintptr_t>(&payload));
    EXPECT_TRUE(node.getData("item", word));
    EXPECT_EQ(reinterpret_cast<int*>(word), &payload);
}

} // namespace
