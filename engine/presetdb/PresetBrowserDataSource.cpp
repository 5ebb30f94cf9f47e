/*
 * Answers a browser's queries about presets and their tags from a listing built once and then left
 * unchanged. Each query takes the current listing, looks the item id up in its maps and works from
 * that one snapshot, while a selection change stores the new tags and queues a rebuild. The
 * rebuild copies the selection, asks the database handler for matching rows and turns them, in one
 * pass, into the tree, the per-preset data and the tags still on offer. Selection and current
 * listing are shared between threads under one mutex, which is held just long enough to copy or
 * replace them.
 */
#include "PresetBrowserDataSource.h"

#include "DatabaseHandler.h"
#include "DatabaseManager.h"
#include "PresetFileScanner.h"

#include <BankManager.h>
#include <ListingTree.h>

#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/Strings.h>
#include <TVK/TreeNode.h>

#include <algorithm>

namespace tessiv::Vexa {

namespace {

using IdList = std::vector<int64_t>;
using TreeNode = tessiv::TreeNode;

// Keeps the order in which ids are first met: 3, 1, 3 gives {3, 1}. The search is linear, so the
// cost grows with the number of distinct ids.
void addOnce(IdList& list, int64_t id)
{
    if (std::find(list.begin(), list.end(), id) == list.end())
        list.push_back(id);
}

// The last child of each name under each node, folder or preset, kept while a
// listing is built so that placing a preset does not walk its folder's children.
class LastChildren {
public:
    // The key is the parent's address together with the name, so folders of the same name under
    // two parents stay apart.
    TreeNode* find(const TreeNode* parent, const vktstring& name) const
    {
        auto it = m_children.find({parent, name});
        return it == m_children.end() ? nullptr : it->second;
    }
    // A later child of the same name replaces the earlier one. The key is read from the child, so
    // its name must be set before this call.
    void added(const TreeNode* parent, TreeNode* child) { m_children[{parent, child->getName()}] = child; }

private:
    std::map<std::pair<const TreeNode*, vktstring>, TreeNode*> m_children;
};

} // namespace

// One complete, self-contained state of the tree. The maps hold plain pointers into the tree under
// root, so a node may be used only while its listing is held.
struct PresetBrowserDataSource::Listing {
    struct Preset {
        std::string path;
        std::string author;
        std::string comment;
    };
    std::unique_ptr<TreeNode> root;
    // Holds the root, the folders and the presets, by item id.
    std::map<uint64_t, TreeNode*> items;
    // Holds preset leaves alone; an id found in items but not here is a folder or the root.
    std::map<uint64_t, Preset> presets;
    // Per category, the selected tags if there are some, otherwise those found on the listed
    // presets.
    std::array<IdList, kCategories> available;
    IdList compatibleAttributes;
    IdList compatibleSoundTypes;
};

PresetBrowserDataSource::PresetBrowserDataSource(uint64_t identifier, DatabaseHandler* handler,
                                                 const std::vector<int64_t>& productRowIds)
    : BrowserDataSource(identifier)
    , m_handler(handler)
{
    // Set before the reload is queued, so the first listing is already narrowed to these products.
    // Until that reload finishes m_listing is null and the queries must cope with it.
    m_selected[kProduct] = productRowIds;
    queueReload();
}

PresetBrowserDataSource::~PresetBrowserDataSource()
{
    // After the library's shutdown the worker is gone; asking for it would start a new one.
    if (WorkerThread* worker = WorkerThread::existing())
        worker->removeRequestsAndWait(this);
}

void PresetBrowserDataSource::queueReload()
{
    if (WorkerThread* worker = WorkerThread::instance())
        worker->addToRequestQueue(this, 0, nullptr, nullptr, 0);
}

// The lock covers the copying of the pointer; the copy then keeps the listing alive without it.
// Null until the first reload has finished.
std::shared_ptr<const PresetBrowserDataSource::Listing> PresetBrowserDataSource::currentListing() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_listing;
}

// The caller must keep its listing for as long as it uses the node. An id kept from before a
// reload may miss here, or find a different node.
const TreeNode* PresetBrowserDataSource::findNode(const Listing& listing, uint64_t item) const
{
    auto it = listing.items.find(item);
    return it == listing.items.end() ? nullptr : it->second;
}

bool PresetBrowserDataSource::hasChildren(uint64_t item)
{
    const auto listing = currentListing();
    const TreeNode* node = listing ? findNode(*listing, item) : nullptr;
    return node && node->getNumChildren() > 0;
}

// Appends to children without clearing it. An unknown id gives false, a preset without children
// gives true and adds nothing.
bool PresetBrowserDataSource::getChildren(uint64_t item, std::vector<BrowserDataItem>& children,
                                          BrowserDataSourceFilter* filter)
{
    // Held to the end: the nodes walked below belong to this listing.
    const auto listing = currentListing();
    const TreeNode* node = listing ? findNode(*listing, item) : nullptr;
    if (!node)
        return false;
    // Without a manager the children are still listed, just without marks.
    DatabaseManager* manager = DatabaseManager::existing();
    for (std::size_t i = 0; i < node->getNumChildren(); ++i) {
        const TreeNode* child = node->getChild(static_cast<uint32_t>(i));
        const auto id = static_cast<uint64_t>(child->getTag());
        // A child with children of its own is judged by what lies beneath it, a childless one by
        // the filter directly. Without a filter everything is shown.
        const bool shown = !filter ? true
                           : child->getNumChildren() > 0 ? browserlisting::holdsAcceptedItem(this, *child, filter)
                                                         : filter->accept(this, id);
        if (!shown)
            continue;
        const auto preset = listing->presets.find(id);
        // Asked on each call rather than stored in the listing, so a changed mark shows at the
        // next query without a reload.
        const bool marked =
            preset != listing->presets.end() && manager && manager->isPresetUnreadable(preset->second.path);
        // The mark is added to the listed name alone; getItemInfo and getItemName return the plain
        // name.
        children.push_back(BrowserDataItem{id, marked ? child->getName() + kUnreadableMark : child->getName()});
    }
    return true;
}

// Turns the item id, which changes with each reload, into the file path, which does not. Folders
// and unknown ids are ignored.
void PresetBrowserDataSource::setItemReadable(uint64_t item, bool readable)
{
    const auto listing = currentListing();
    if (!listing)
        return;
    const auto preset = listing->presets.find(item);
    if (preset == listing->presets.end())
        return;
    // The mark is the manager's, so that every road that loads the file sees it.
    if (DatabaseManager* manager = DatabaseManager::existing())
        manager->setPresetReadable(preset->second.path, readable);
}

// For a folder only text 0 is written; the other texts stay as the caller passed them.
bool PresetBrowserDataSource::getItemInfo(uint64_t item, BrowserItemInfo& info)
{
    const auto listing = currentListing();
    const TreeNode* node = listing ? findNode(*listing, item) : nullptr;
    if (!node)
        return false;
    info.texts[0] = node->getName();
    auto preset = listing->presets.find(item);
    if (preset != listing->presets.end()) {
        info.texts[1] = preset->second.path;
        info.texts[2] = preset->second.author;
        info.texts[3] = preset->second.comment;
    }
    return true;
}

bool PresetBrowserDataSource::getFilePath(uint64_t item, std::string& path)
{
    const auto listing = currentListing();
    if (!listing)
        return false;
    auto preset = listing->presets.find(item);
    if (preset == listing->presets.end())
        return false;
    path = preset->second.path;
    return true;
}

// Atomic, so it is read without m_lock.
uint32_t PresetBrowserDataSource::getMaxDepth() { return m_maxDepth.load(); }

bool PresetBrowserDataSource::getItemName(uint64_t item, std::string& name)
{
    const auto listing = currentListing();
    const TreeNode* node = listing ? findNode(*listing, item) : nullptr;
    if (!node)
        return false;
    name = node->getName();
    return true;
}

bool PresetBrowserDataSource::getTagCategories(std::map<int32_t, std::string>& categories)
{
    categories[kProduct] = "Product";
    categories[kBank] = "Bank";
    categories[kSoundAttribute] = "Sound Attribute";
    categories[kSoundType] = "Sound Type";
    return true;
}

// Ignores the selection. The keys are database row ids, and entries already in the map are kept,
// as emplace does not overwrite.
bool PresetBrowserDataSource::getAllTags(uint32_t category, std::map<int64_t, std::string>& tags)
{
    if (category >= kCategories || !m_handler)
        return false;
    switch (category) {
    case kProduct: {
        std::vector<ProductRow> products;
        m_handler->getProducts(products);
        for (const ProductRow& product : products)
            tags.emplace(product.id, product.name);
        break;
    }
    case kBank: {
        std::vector<BankRow> banks;
        m_handler->getBanks(banks);
        for (const BankRow& bank : banks)
            tags.emplace(bank.id, bank.name);
        break;
    }
    case kSoundAttribute:
        m_handler->getAttributeNames(tags);
        break;
    // Only kSoundType gets here, since the check above has turned away anything out of range.
    default:
        m_handler->getSoundTypeNames(tags);
        break;
    }
    return true;
}

bool PresetBrowserDataSource::getTags(uint32_t category, std::map<int64_t, std::string>& tags)
{
    if (category == kProduct || category == kBank)
        return getAllTags(category, tags);
    if (category >= kCategories || !m_handler)
        return false;
    // getSelectedTags copies under the lock and releases it, so the database query below runs
    // without it.
    IdList products;
    getSelectedTags(kProduct, products);
    if (category == kSoundAttribute)
        m_handler->getUsedAttributes(tags, products);
    else
        m_handler->getUsedSoundTypes(tags, products);
    return true;
}

int32_t PresetBrowserDataSource::getTagNameLevels(uint32_t category)
{
    if (category >= kCategories)
        return 0;
    return category == kSoundType ? 2 : 1;
}

bool PresetBrowserDataSource::getAvailableTags(uint32_t category, std::vector<int64_t>& tags)
{
    if (category >= kCategories)
        return false;
    // Matches the selection the last finished reload worked with, so it can lag behind
    // getSelectedTags while a reload is queued.
    const auto listing = currentListing();
    if (listing)
        tags = listing->available[category];
    else
        tags.clear();
    return true;
}

bool PresetBrowserDataSource::getCompatibleTags(uint32_t category, std::vector<int64_t>& tags)
{
    if (category != kSoundAttribute && category != kSoundType)
        return false;
    const auto listing = currentListing();
    if (!listing)
        tags.clear();
    else
        tags = category == kSoundAttribute ? listing->compatibleAttributes : listing->compatibleSoundTypes;
    return true;
}

// An empty list lifts the narrowing for its category. For attributes or sound types it also clears
// the other of the two, so at most one of them is ever set.
bool PresetBrowserDataSource::setSelectedTags(uint32_t category, const std::vector<int64_t>& tags)
{
    if (category >= kCategories)
        return false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_selected[category] = tags;
        // Attributes and sound types narrow one at a time.
        if (category == kSoundAttribute)
            m_selected[kSoundType].clear();
        else if (category == kSoundType)
            m_selected[kSoundAttribute].clear();
    }
    // Queued after the lock is released and the selection is complete, so the reload it causes
    // sees both changes together.
    queueReload();
    return true;
}

bool PresetBrowserDataSource::getSelectedTags(uint32_t category, std::vector<int64_t>& tags)
{
    if (category >= kCategories)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    tags = m_selected[category];
    return true;
}

// The die flag is not looked at: a reload that has begun runs to its end.
void PresetBrowserDataSource::handleRequest(int32_t, void*, const std::atomic<int32_t>*) { reload(); }

void PresetBrowserDataSource::reload()
{
    // Work goes on with copies so that the database queries run without m_lock. A selection
    // changed meanwhile has queued its own reload, which replaces this result.
    std::array<IdList, kCategories> selected;
    std::shared_ptr<const Listing> previous;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        selected = m_selected;
        previous = m_listing;
    }

    auto listing = std::make_shared<Listing>();
    // Ids follow creation order from the root's 0. For "A/Pads/Soft" and then "A/Pads/Warm": A is
    // 1, Pads 2, Soft 3, Warm 4.
    uint64_t nextId = 0;
    listing->root = std::make_unique<TreeNode>(0, nullptr);
    listing->root->setName("Presets");
    listing->items[nextId++] = listing->root.get();

    std::vector<ProductRow> products;
    std::vector<LinkedPresetRow> rows;
    if (m_handler) {
        m_handler->getProducts(products);
        // Sound types go before attributes here, the reverse of the enum's order. Both are plain
        // id lists, so the compiler would not notice a swap.
        m_handler->getFilteredPresets(selected[kProduct], selected[kBank], selected[kSoundType],
                                      selected[kSoundAttribute], rows);
    }

    std::map<int64_t, vktstring> productNames;
    std::map<int64_t, vktstring> presetFolders;
    BankManager* banks = products.empty() ? nullptr : BankManager::instance();
    for (const ProductRow& product : products) {
        // Both maps are keyed by the product's row id, which the preset rows refer to, while
        // BankManager is asked with productId. The two numbers must not be mixed.
        productNames[product.id] = product.name;
        vktstring install;
        if (banks && banks->getProductPath(product.productId, install))
            presetFolders[product.id] = install + "/Presets/com.Tessiv.Castine";
    }

    // A category with a selection offers exactly that selection, even if no preset matches. The
    // others are filled from the rows below.
    for (uint32_t category = 0; category < kCategories; ++category)
        if (!selected[category].empty())
            listing->available[category] = selected[category];
    const vktstring userFolder = PresetFileScanner::userPresetFolder();

    // With one product selected its level is left out of the tree.
    const std::size_t firstComponent = selected[kProduct].size() == 1 ? 1 : 0;
    uint32_t depth = 0;
    LastChildren lastChildren;
    for (const LinkedPresetRow& row : rows) {
        auto name = productNames.find(row.productId);
        // Stored paths use "/" alone; a backslash is part of a name, as the menus read it.
        const vktstring text =
            (name == productNames.end() ? vktstring() : name->second) + removeFileExtension(row.filepath);
        std::vector<vktstring> components;
        splitString(text, "/", components);
        // Counts the whole path, including a product level left out of the tree: "A/Pads/Soft"
        // counts 3 either way.
        depth = std::max(depth, static_cast<uint32_t>(components.size()));

        TreeNode* node = listing->root.get();
        // Walks the folder part, creating what is missing; the last component is left for the
        // leaf. With firstComponent 1, "A/Pads/Soft" puts Pads right under the root. Writing i + 1
        // on the left keeps an empty list from wrapping round, as size() - 1 would.
        for (std::size_t i = firstComponent; i + 1 < components.size(); ++i) {
            TreeNode* child = lastChildren.find(node, components[i]);
            if (!child) {
                child = new TreeNode(static_cast<int32_t>(nextId), node);
                child->setName(components[i]);
                node->addChild(child);
                lastChildren.added(node, child);
                listing->items[nextId++] = child;
            }
            node = child;
        }
        // Every preset gets its own leaf, also beside one of the same name.
        auto* leaf = new TreeNode(static_cast<int32_t>(nextId), node);
        leaf->setName(components.empty() ? vktstring() : components.back());
        node->addChild(leaf);
        // Registered like a folder, so a later row whose path goes through this name is placed
        // beneath this leaf, which then has both children and preset data.
        lastChildren.added(node, leaf);
        listing->items[nextId] = leaf;
        // The user's presets are stored relative to the user's preset folder.
        auto folder = presetFolders.find(row.productId);
        const vktstring from = !row.factory                   ? userFolder
                               : folder == presetFolders.end() ? vktstring()
                                                               : folder->second;
        // This path is also what the manager's unreadable marks are looked up by, so a change in
        // how it is put together changes which presets are marked.
        listing->presets[nextId] = Listing::Preset{from + "." + row.filepath, row.author, row.comment};
        ++nextId;

        // The rows are already filtered, so a category without a selection offers just the tags
        // that still lead to a listed preset.
        if (selected[kProduct].empty())
            addOnce(listing->available[kProduct], row.productId);
        // A bank row id of 0 is not offered as a tag.
        if (selected[kBank].empty() && row.bankRowId != 0)
            addOnce(listing->available[kBank], row.bankRowId);
        if (selected[kSoundAttribute].empty())
            for (int64_t attribute : row.attributes)
                addOnce(listing->available[kSoundAttribute], attribute);
        if (selected[kSoundType].empty())
            for (int64_t soundType : row.soundTypes)
                addOnce(listing->available[kSoundType], soundType);
    }

    // A compatible list that this selection does not recompute keeps what it held.
    const bool attributes = !selected[kSoundAttribute].empty();
    const bool soundTypes = !selected[kSoundType].empty();
    // Example: with sound type 7 selected, the compatible attributes are queried anew below, while
    // the compatible sound types are carried over from the previous listing.
    if (previous) {
        listing->compatibleAttributes = previous->compatibleAttributes;
        listing->compatibleSoundTypes = previous->compatibleSoundTypes;
    }
    // With neither kind selected nothing limits the other, and both lists are emptied. In the
    // branches below, a null handler leaves the list being recomputed empty.
    if (!attributes && !soundTypes) {
        listing->compatibleAttributes.clear();
        listing->compatibleSoundTypes.clear();
    } else if (!attributes) {
        listing->compatibleAttributes.clear();
        if (m_handler)
            m_handler->getAttributesWithSoundType(listing->compatibleAttributes, selected[kProduct],
                                                  selected[kSoundType]);
    } else if (!soundTypes) {
        listing->compatibleSoundTypes.clear();
        if (m_handler)
            m_handler->getSoundTypesWithAttribute(listing->compatibleSoundTypes, selected[kProduct],
                                                  selected[kSoundAttribute]);
    }

    // Raises the maximum and never lowers it: 3 and a depth of 5 gives 5, a depth of 2 leaves 3. A
    // failed exchange puts the current value into seen, so the loop ends once that is large
    // enough.
    uint32_t seen = m_maxDepth.load();
    while (depth > seen && !m_maxDepth.compare_exchange_weak(seen, depth)) {
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // previous still holds the old listing here, so its tree is not destroyed while the lock
        // is held.
        m_listing = std::move(listing);
    }
    // The old listing goes with the last reader that holds it.
    previous.reset();

    // Told with the lock released: a listener that queries this source takes m_lock, which is not
    // recursive.
    notifyListeners();
    for (uint32_t category = 0; category < kCategories; ++category)
        notifyTagListeners(category);
}

// Acts on the first selected product alone, and does nothing without a selection or a handler.
void PresetBrowserDataSource::syncFirstProduct()
{
    IdList products;
    getSelectedTags(kProduct, products);
    if (products.empty() || !m_handler)
        return;
    ProductRow product;
    // The row is read before the deletion because both the deletion and the later synchronisation
    // need it.
    if (!m_handler->getProduct(products.front(), product))
        return;
    // Kept in place, the product would not be scanned anew.
    m_handler->reportNextWriteFailure();
    if (!m_handler->deleteProduct(product))
        return;
    // Reached only if the deletion succeeded.
    if (DatabaseManager* manager = DatabaseManager::instance())
        manager->syncProduct(product.productId);
}

} // namespace tessiv::Vexa
