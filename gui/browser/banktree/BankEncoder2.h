// The banks and programs of the bank catalogue as one tree: a root "CASTINE" (ids 0
// and 1), a node per bank, folders from the "/"-separated program keys and a leaf per
// instrument program, whose program entry tells the editor what to load.
//
// The editor brackets every refill with beginRebuild and endRebuild; in between the
// tree answers as empty. One lock keeps the tree whole for readers on other threads.
#pragma once

#include "AssignmentDataSource.h"
#include "BankProgramEntry.h"
#include "CBrowserDataSource.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tessiv {
class TreeNode;
namespace Vexa {
class Bank;
}
} // namespace tessiv

class TreeDataSource;

class TreeDataSourceListener {
public:
    virtual ~TreeDataSourceListener() = default;
    virtual void treeWillChange(TreeDataSource* source) = 0;
    virtual void treeChanged(TreeDataSource* source) = 0;
    virtual void treeSourceDestroyed(TreeDataSource* source) = 0;
};

// A tree model with 32-bit ids.
class TreeDataSource {
public:
    virtual ~TreeDataSource() = default;
    virtual uint32_t getChildCount(uint32_t id) = 0;
    virtual bool getName(uint32_t id, std::string& name) = 0;
    // 0 for an unknown id or an index past the children.
    virtual uint32_t getChildId(uint32_t id, uint32_t index) = 0;
    virtual void addListener(TreeDataSourceListener*) {}
    virtual void removeListener(TreeDataSourceListener*) {}
};

class BankEncoder2 : public TreeDataSource, public CBrowserDataSource, public AssignmentDataSource {
public:
    BankEncoder2();
    // Tells every tree listener first.
    ~BankEncoder2() override;

    uint32_t getChildCount(uint32_t id) override;
    bool getName(uint32_t id, std::string& name) override;
    uint32_t getChildId(uint32_t id, uint32_t index) override;
    using BrowserDataSource::addListener;
    using BrowserDataSource::removeListener;
    void addListener(TreeDataSourceListener* listener) override;
    void removeListener(TreeDataSourceListener* listener) override;

    bool getItemName(uint64_t item, std::string& name) override;

    bool hasChildren(uint64_t item) override;
    bool getChildren(uint64_t item, std::vector<BrowserDataItem>& children, BrowserDataSourceFilter* filter) override;
    // Name, then vendor, product and name of the program's bank as the catalogue has it
    // now, then the category; false for folders and for a program whose bank is gone.
    bool getItemInfo(uint64_t item, BrowserItemInfo& info) override;
    // True for a program leaf; programs have no file of their own, so the path stays.
    bool getFilePath(uint64_t item, std::string& path) override;
    uint32_t getMaxDepth() override;

    void beginRebuild();
    void endRebuild();
    // Instrument programs that are exported, or all of them for the product's own bank.
    void addBank(const tessiv::Vexa::Bank* bank, bool isOwnBank);

    // The program entry of a leaf; false for any other id.
    bool getProgramEntry(uint64_t item, BankProgramEntry& entry);
    bool isBusy();

private:
    void resetTree();
    const tessiv::TreeNode* findNode(uint64_t item) const;
    tessiv::TreeNode* newNode(tessiv::TreeNode* parent, const std::string& name);
    bool hasAcceptedDescendant(uint64_t item, BrowserDataSourceFilter* filter);

    std::recursive_mutex m_lock;
    std::map<uint64_t, tessiv::TreeNode*> m_nodesById;
    uint64_t m_lastId = 0;
    std::map<uint64_t, BankProgramEntry> m_programEntries;
    std::unique_ptr<tessiv::TreeNode> m_root;
    std::vector<TreeDataSourceListener*> m_listeners;
    bool m_busy = false;
    uint32_t m_maxDepth = 1;
};
