// The browser container: the switchboard between the controls around the browser
// (text filter, base folders, refresh, random pick, info fields, product filters),
// the tag lists, the browser view, its data source and the editor. User-interface
// thread throughout; the folder dialogs answer on it too, through the frame.
#include "KV01BrowserContainer.h"

#include "BrowserDataSourceFileLister.h"
#include "CFrame.h"
#include "CTextEdit.h"
#include "CTextLabel.h"
#include "KV01TagSelectionViewContainer.h"
#include "KV03BrowserDataSourceFileLister.h"
#include "PresetBrowserDataSource.h"

#include <TVK/Paths.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

constexpr const char* kFolderDialogTitle = "Set base folder";
constexpr const char* kProductFilterRole = "productFilter_";
constexpr const char* kBaseDirRootRole = "setBaseDirSource_";
// The largest number readUnsigned can return, 4294967295, is set aside as "no root", so
// bindRoleControl has to test for it after a successful read.
constexpr uint32_t kNoRoot = 0xFFFFFFFFu;

// The number after a role's prefix, read as a signed decimal: leading blanks and a
// sign allowed, then at least one digit; what follows the digits is not looked at.
// A number outside 32 bits reads as none.
bool readSigned(const std::string& text, int32_t& out)
{
    const char* start = text.c_str();
    char* end = nullptr;
    // strtol leaves errno alone on success, so a stale ERANGE from an earlier call would make a
    // good number look out of range without this reset.
    errno = 0;
    const long value = std::strtol(start, &end, 10);
    // Both range tests are needed: where long has 64 bits, 3000000000 parses without ERANGE and
    // only the INT32_MAX comparison refuses it; where long has 32 bits, strtol reports ERANGE
    // itself. On failure out keeps its old value.
    if (end == start || errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
        return false;
    out = int32_t(value);
    return true;
}

// The same for an unsigned number: digits only (a sign reads as none), within 32 bits.
bool readUnsigned(const std::string& text, uint32_t& out)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        value = value * 10 + uint64_t(text[i] - '0');
        // Checked after each digit, so value is at most 4294967295 before the next multiplication
        // and the 64-bit sum cannot wrap, however long the digit string. "4294967296" is refused
        // at its tenth digit, while "12ab" stops at the letter and gives 12.
        if (value > UINT32_MAX)
            return false;
    }
    if (!digits)
        return false;
    out = uint32_t(value);
    return true;
}

// Fills rest only on a match; with the prefix "productFilter_", the text "productFilter_-12"
// leaves "-12". A text shorter than the prefix simply compares unequal, and one equal to it gives
// an empty rest, which both number readers refuse.
bool startsWith(const std::string& text, const char* prefix, std::string& rest)
{
    const std::string p = prefix;
    if (text.compare(0, p.size(), p) != 0)
        return false;
    rest = text.substr(p.size());
    return true;
}

} // namespace

KV01BrowserContainer::KV01BrowserContainer(const KV01BrowserContainerSettings& settings,
                                           CControlListener* editorListener)
    : CViewContainer(settings.size, settings.frame), m_frame(settings.frame),
      m_backgroundColor(settings.backgroundColor), m_browserName(settings.browserName),
      m_editorListener(editorListener)
{
    CViewContainer::setBackgroundColor(m_backgroundColor);
    // Any alpha below 255, even 254, marks the view transparent; a fully opaque colour leaves the
    // flag as the base class set it.
    if (m_backgroundColor.alpha != 255)
        setTransparency(true);
}

KV01BrowserContainer::~KV01BrowserContainer()
{
    // The dialog may still answer through the frame: its copy of the completion now
    // finds the container gone and does nothing.
    m_lifetime.reset();
    m_folderChoice.reset();
}

void KV01BrowserContainer::drawRect(CDrawContext* context, const CRect& updateRect)
{
    CViewContainer::drawRect(context, updateRect);
}

bool KV01BrowserContainer::isTypeOf(const char* className) const
{
    // A null class name becomes an empty string, which matches none of the names; building a
    // std::string from a null pointer is undefined.
    const std::string name = className ? className : "";
    return name == "KV01BrowserContainer" || name == "CViewContainer" || name == "CView";
}

// ---- building -----------------------------------------------------------------------

void KV01BrowserContainer::createBrowser(const KV01BrowserSettings& settings)
{
    // The browser is built from the member copy, not from the caller's object. Whatever was
    // registered before this call (drop listener, data source, selection handlers, tag views) was
    // only stored, and is handed to the new browser below, so callers may set things up in either
    // order.
    m_browserSettings = settings;
    m_browser = new KV01Browser(m_frame, m_browserSettings, this);
    if (m_dropListener)
        m_browser->setDropListener(m_dropListener);
    addView(m_browser);
    if (m_dataSource)
        m_browser->setDataSource(m_dataSource, m_tagSource);
    for (BrowserSelectionHandler* handler : m_selectionHandlers)
        m_browser->addSelectionHandler(handler);
    for (KV01TagSelectionViewContainer* tagView : m_pendingTagViews)
        tagView->addChangeListener(m_browser);
}

void KV01BrowserContainer::addTagSelectionView(KV01TagSelectionViewContainer* tagView)
{
    if (!tagView)
        return;
    // With a browser the view is connected at once; without one it waits in the pending list for
    // createBrowser. The tag source is handled separately: given here if known, otherwise by a
    // later setDataSource, which goes through m_tagViews.
    if (m_browser)
        tagView->addChangeListener(m_browser);
    else
        m_pendingTagViews.push_back(tagView);
    m_tagViews.push_back(tagView);
    if (m_tagSource)
        tagView->setTagSource(m_tagSource);
}

void KV01BrowserContainer::bindPrefsControl(CControl* control, int32_t level, int32_t domain, const std::string& key)
{
    // emplace keeps the first binding, so binding the same control a second time changes nothing.
    if (control)
        m_prefsBindings.emplace(control, PrefsBinding{level, domain, key});
}

void KV01BrowserContainer::setDataSource(BrowserDataSource* dataSource, BrowserDataTagSource* tagSource)
{
    m_dataSource = dataSource;
    m_tagSource = tagSource;
    if (m_browser)
        m_browser->setDataSource(dataSource, tagSource);
    // A null tag source is passed to the browser but not to the tag views, which keep the one they
    // had.
    if (!tagSource)
        return;
    for (KV01TagSelectionViewContainer* tagView : m_tagViews)
        tagView->setTagSource(tagSource);
}

void KV01BrowserContainer::addSelectionHandler(BrowserSelectionHandler* handler)
{
    if (!handler)
        return;
    // Stored even when a browser exists, since createBrowser reads this list to connect handlers
    // that came before it.
    m_selectionHandlers.push_back(handler);
    if (m_browser)
        m_browser->addSelectionHandler(handler);
}

void KV01BrowserContainer::bindRoleControl(const std::string& role, CControl* control)
{
    if (!control)
        return;
    std::string rest;
    if (role == "textFilter") {
        m_textFilterControl = control;
        // Its value notices would change nothing (its edits arrive through valueChanged):
        // an earlier value listener of the control goes all the same.
        control->setValueListener(nullptr);
    } else if (role == "setBaseDirSource") {
        m_baseDirControl = control;
    } else if (role == "refresh") {
        m_refreshControl = control;
    } else if (role == "selectRandomFile") {
        // The numbered roles run from "infofield1" to "infofield4" and land at indexes 0 to 3; the
        // length test keeps out names such as "infofield12".
        m_randomFileControl = control;
    } else if (role.size() == 10 && role.compare(0, 9, "infofield") == 0 && role[9] >= '1' && role[9] <= '4') {
        m_infoFieldControls[size_t(role[9] - '1')] = control;
    } else if (startsWith(role, kProductFilterRole, rest)) {
        // Zero or an unreadable number registers no filter. Negative products are accepted, and
        // binding the same control again replaces its product.
        int32_t product = 0;
        if (readSigned(rest, product) && product != 0)
            m_productFilterControls[control] = product;
    } else if (startsWith(role, kBaseDirRootRole, rest)) {
        uint32_t root = 0;
        // Unlike the product filters, the first root bound to a control stays, because emplace
        // does not overwrite.
        if (readUnsigned(rest, root) && root != kNoRoot)
            m_baseDirRootControls.emplace(control, root);
    }
    // Done for unknown roles too: valueChanged finds no match for such a control and passes its
    // change on to the editor listener.
    control->setListener(this);
}

// ---- listeners ------------------------------------------------------------------------

void KV01BrowserContainer::valueChanged(CControl* control)
{
    if (!control)
        return;
    // The text filter, base folder, refresh and random pick controls are handled here completely
    // and return, so the editor listener does not hear of them. Product filter and per-root folder
    // controls do their work and then fall through to it.
    if (control == m_textFilterControl) {
        if (auto* edit = dynamic_cast<CTextEdit*>(control); edit && m_browser)
            m_browser->setTextFilter(edit->getTextBuffer());
        return;
    }
    if (control == m_baseDirControl) {
        if (auto* lister = dynamic_cast<BrowserDataSourceFileLister*>(m_dataSource))
            startFolderChoice(control, lister->rootPath().empty() ? getHomeFolder() + "/" : lister->rootPath(),
                              false);
        return;
    }
    if (control == m_refreshControl) {
        if (!m_dataSource || !m_browser)
            return;
        // The source is emptied or synchronised before the browser goes back to its root, so the
        // browser starts again from the renewed source. A source of another kind leaves the
        // browser where it is.
        if (auto* lister = dynamic_cast<BrowserDataSourceFileLister*>(m_dataSource))
            lister->clear();
        else if (auto* multi = dynamic_cast<KV03BrowserDataSourceFileLister*>(m_dataSource))
            multi->clear();
        else if (auto* presets = dynamic_cast<tessiv::Vexa::PresetBrowserDataSource*>(m_dataSource))
            presets->syncFirstProduct();
        else
            return;
        m_browser->resetToRoot();
        return;
    }
    if (control == m_randomFileControl) {
        if (m_browser)
            m_browser->selectRandomFile();
        return;
    }
    if (m_productFilterControls.count(control) && m_browser) {
        std::vector<int64_t> products;
        // The whole filter is rebuilt from the state of every filter control, not only the one
        // that changed. With products 3 and 7 switched on, the browser gets both; with none on, it
        // gets an empty list.
        for (const auto& [filter, product] : m_productFilterControls)
            if (filter->getValue() == 1.0f)
                products.push_back(int64_t(product));
        m_browser->setProductFilter(products);
    }
    if (const auto root = m_baseDirRootControls.find(control); root != m_baseDirRootControls.end()) {
        if (auto* multi = dynamic_cast<KV03BrowserDataSourceFileLister*>(m_dataSource)) {
            // A root without a folder yet starts at home, as an unknown one does.
            std::string start;
            if (!multi->getRootPath(root->second, start) || start.empty())
                start = getHomeFolder() + "/";
            startFolderChoice(control, start, true);
        }
    }
    if (m_editorListener)
        m_editorListener->valueChanged(control);
}

void KV01BrowserContainer::setInfoText(int32_t n, const std::string& text)
{
    if (n < 1 || n > 4)
        return;
    // A field that was not bound, or whose control is not a text label, is skipped, as the cast
    // then gives null.
    if (auto* label = dynamic_cast<CTextLabel*>(m_infoFieldControls[size_t(n - 1)]))
        label->setText(text.c_str());
}

// ---- folder choice --------------------------------------------------------------------

void KV01BrowserContainer::startFolderChoice(CControl* control, const std::string& startPath, bool severalRoots)
{
    m_folderChoice.reset();
    auto choice = std::make_unique<FolderChoice>();
    // The frame the view is attached to comes first; the one from the settings serves while it is
    // not attached.
    CFrame* frame = getFrame() ? getFrame() : m_frame;
    choice->dialogOwner = frame;
    BrowserDataSource* source = m_dataSource;
    // The data source is captured now, so the answer goes to the source the dialog was opened for,
    // even if setDataSource has run in between. It is a plain pointer and must still be valid when
    // the answer comes.
    choice->completion = [this, source, control, severalRoots](const std::vector<vktstring>& paths) {
        finishFolderChoice(source, control, severalRoots, paths);
    };
    m_folderChoice = std::move(choice);
    if (!m_folderChoice->dialogOwner)
        return;
    FileDialogRequest request;
    request.manager = m_folderChoice->dialogOwner;
    // The request holds its own copy of the completion, because finishFolderChoice destroys
    // m_folderChoice, and the stored original with it, while the copy is still running. The weak
    // pointer is tested first, as the completion uses the captured container.
    request.completion = [alive = std::weak_ptr<bool>(m_lifetime),
                          completion = m_folderChoice->completion](const std::vector<vktstring>& paths) {
        if (alive.lock())
            completion(paths);
    };
    selectFolder(kFolderDialogTitle, request, startPath, nullptr);
}

void KV01BrowserContainer::finishFolderChoice(BrowserDataSource* source, CControl* control, bool severalRoots,
                                              const std::vector<vktstring>& paths)
{
    bool taken = false;
    const std::string path = paths.empty() ? std::string() : paths.front();
    // An empty list changes nothing: no root, preference or browser position. Of several paths
    // only the first is used.
    if (!paths.empty()) {
        if (severalRoots) {
            const auto root = m_baseDirRootControls.find(control);
            auto* multi = dynamic_cast<KV03BrowserDataSourceFileLister*>(source);
            taken = root != m_baseDirRootControls.end() && multi && multi->setRootPath(root->second, path, false);
        } else if (auto* lister = dynamic_cast<BrowserDataSourceFileLister*>(source)) {
            taken = lister->setRootPath(path, false);
            if (taken && m_browser)
                m_browser->setRootText(path);
        }
    }
    // taken is true only after a cast of source succeeded and the lister accepted the path, so
    // source is not null here and a refused folder never reaches the preferences.
    if (taken) {
        const auto binding = m_prefsBindings.find(control);
        if (binding != m_prefsBindings.end())
            if (tessiv::PrefsSource* prefs = source->getPrefsSource())
                prefs->setStringPref(binding->second.level, binding->second.domain, binding->second.key, path);
        // Comes after the new root is set, so that the browser restarts in the new folder.
        if (m_browser)
            m_browser->resetToRoot();
    }
    // Reached whether or not a folder was taken, which ends the choice begun in startFolderChoice.
    m_folderChoice.reset();
}
