#include "ImageSurfaces.h"
#include "XMLGUIEditor.h"

#include "Bank.h"
#include "BankManager.h"
#include "COptionMenu1Wrapper.h"
#include "CPopupOverlay.h"
#include "CFontDesc.h"
#include "CTextLabel2.h"
#include "CTabView.h"
#include "DatabaseManager.h"
#include "EditorTexts.h"
#include "GUIContainer.h"
#include "KV01BrowserContainer.h"
#include "KV01CurveEditor.h"
#include "KV01ModulatorsContainer.h"
#include "KV01ViewContainer.h"
#include "KV01StepEditor.h"
#include "KV01WaveEditor.h"
#include "KV01ViewContainerManager.h"
#include "Setup.h"

#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/Strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include <tinyxml.h>

namespace {

// The leading part up to and including the last "/"; empty without one.
std::string folderPart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string slashed(const std::string& path)
{
    std::string out;
    toForwardSlashes(path, out);
    return out;
}

} // namespace

XMLGUIEditor::XMLGUIEditor(const std::string& productPath, tessiv::Vexa::ControllerListener** holder, int32_t number,
                           double zoom)
    : XMLGUIEditorBase(productPath, holder, false), m_zoomRatio(zoom), m_descriptionPath(productPath)
{
    (void)number;
    logInfo("XMLGUIEditor::XMLGUIEditor ", productPath);
    m_productFolder = folderPart(slashed(productPath));
    m_setup = std::make_unique<tessiv::Vexa::Setup>();
    std::string guiFile;
    if (m_setup->open(productPath)) {
        guiFile = chooseGuiFile();
        m_instrumentSlotCount = uint16_t(std::min<size_t>(m_setup->slotSetups.size(), 0xFFFF));
        m_effectSlotCount = uint16_t(std::min<size_t>(m_setup->effectSetups.size(), 0xFFFF));
        buildFileMenuModel();
        rebuildBankBrowser(false);
    } else {
        // Without a readable description the path itself is tried as the GUI file.
        guiFile = slashed(productPath);
        guiFolder = folderPart(guiFile);
        m_instrumentSlotCount = 16;
        m_effectSlotCount = 0;
    }
    m_savedGuiFolder = guiFolder;
    // One record per slot, made once: each holds the slot's 2048 descriptors.
    if (m_instrumentSlotCount)
        m_instrumentSlots = std::make_unique<SlotState[]>(m_instrumentSlotCount);
    if (m_effectSlotCount)
        m_effectSlots = std::make_unique<SlotState[]>(m_effectSlotCount);
    loadGuiDescription(guiFile);
}

std::string XMLGUIEditor::chooseGuiFile()
{
    const std::string description = slashed(m_descriptionPath);
    guiFolder = folderPart(description);
    // "sys" asks the platform, which on Linux names no language.
    std::vector<std::string> languages;
    const std::string code = m_setup->languageCode;
    if (code != "sys") {
        languages.push_back(code);
    } else {
        getSystemLanguages(languages);
        if (!languages.empty()) {
            if (languages.front() == "fr")
                m_setup->setLanguage(2);
            else if (languages.front() == "ja")
                m_setup->setLanguage(3);
            else if (m_setup->currentLanguage != 1)
                m_setup->setLanguage(m_setup->currentLanguage);
        }
    }
    m_productFolder = folderPart(description);
    std::string key = "guiPath";
    if (m_setup->skinVariant != 0) {
        m_skinVariant = m_setup->skinVariant;
        key += "_" + std::to_string(uint32_t(m_skinVariant));
    }
    std::string file;
    for (const std::string& language : languages) {
        const std::string value = m_setup->getProperty(language == "en" ? key : key + "_" + language);
        if (!value.empty() && fileExists(m_productFolder + value)) {
            file = m_productFolder + value;
            break;
        }
    }
    const std::string plain = m_setup->getProperty("guiPath");
    fallbackFolder = getParentFolder(slashed(m_productFolder + plain)) + "/";
    if (file.empty()) {
        // A variant whose folder exists is used even without its file: the fallback
        // folder then supplies the file by name.
        const std::string value = m_setup->getProperty(key);
        if (!value.empty() && folderExists(getParentFolder(m_productFolder + value)))
            file = m_productFolder + value;
        else
            file = m_productFolder + plain;
    }
    file = slashed(file);
    guiFolder = folderPart(file);
    return file;
}

void XMLGUIEditor::loadGuiDescription(std::string file)
{
    try {
        logInfo("before create doc: ", file);
        guiDocument.reset();
        // Without a fallback folder a bare name would be looked for in the working folder.
        if (!fileExists(file) && !fallbackFolder.empty())
            file = fallbackFolder + getFileName(file);
        // A file that cannot be read has been named, with the reason, by the reader.
        TiXmlElement* root = loadDocumentFile(file) ? guiDocument->FirstChildElement("GUI") : nullptr;
        if (root) {
            // A root without a size gives 0, not the generic editor's 200.
            rect.right = 0;
            rect.bottom = 0;
            if (int16_t v = 0; readRootSize(*root, "w", v))
                rect.right = v;
            if (int16_t v = 0; readRootSize(*root, "h", v))
                rect.bottom = v;
            // The frame is built at the description's size; open then applies the ratio.
            m_unscaledRect = CRect(rect.left, rect.top, rect.right, rect.bottom);
            rect.right = int16_t(std::ceil(rect.right * m_zoomRatio));
            rect.bottom = int16_t(std::ceil(rect.bottom * m_zoomRatio));
        } else if (guiDocument) {
            logError("no GUI??");
        }
    } catch (const std::exception&) {
        logError("major error reading xml file:", file);
        guiDocument.reset();
    }
    logInfo("after create doc: ", file);
}

XMLGUIEditor::~XMLGUIEditor()
{
    // The device menus may outlive the editor inside views it does not own.
    const std::vector<MIDIDeviceDataSourceListener*> listeners = m_midiDeviceListeners;
    for (MIDIDeviceDataSourceListener* listener : listeners)
        listener->dataSourceDeleted();
    m_midiDeviceListeners.clear();
    // Only a factory that is still there: one the engine has stopped is not made again.
    if (m_factoryListening)
        if (tessiv::MIDIDevice::Factory* midi = tessiv::MIDIDevice::Factory::existing())
            midi->removeFactoryListener(this);
    releaseFileMenus();
    // The views go before the modulation lists they point at.
    if (frame)
        close();
    // An editor closed before keeps nothing here; one never opened may.
    releaseBrowserSources(true);
}

bool XMLGUIEditor::open(void* parent, int32_t* topOffset, bool embedded, int32_t flags)
{
    const SvgDrawBatch batch; // the opening's images and its remembered zoom's, by one drawing program
    if (!XMLGUIEditorBase::open(parent, topOffset, embedded, flags))
        return false;
    frame->setZoomFactor(zoomFactor);
    if (drawingBoundaries) {
        frame->setBoundariesColor(drawingBoundariesColor);
        frame->setDisplayMode(8888);
    }
    // The live modulation values of the active slot come as custom data of that key.
    if (!modulatedParamSource.empty())
        addCustomDataClient(makeDID(2, kActiveSlot, 0), nullptr, modulatedParamSource, this);
    frame->setSizeListener(this);
    // The frame was built at the description's size: the remembered ratio goes on now.
    // A zoom remembered from a larger screen opens at the largest one this screen
    // holds (onScaleFactorChanged keeps every ratio within it).
    offerFittingZooms();
    if (m_zoomRatio != 1.0)
        onScaleFactorChanged(m_zoomRatio);
    // Each configuration set's "default" places its panels now that all of them exist.
    viewContainerManager.resolveAssociations();
    listenToMIDIFactory();
    relayHostInput();
    return true;
}

std::string XMLGUIEditor::askForFile(const std::string& title, const std::string& filter, bool openFile,
                                     const FileDialogCompletion& completion, const std::string& defaultPath)
{
    setPendingCompletion(completion);
    return openFileDialog(title, filter, openFile, defaultPath.empty() ? nullptr : &defaultPath);
}

std::string XMLGUIEditor::openFileDialog(const std::string& title, const std::string& filter, bool openFile,
                                         const std::string* start)
{
    const FileDialogRequest request{frame, m_pendingCompletion};
    const int32_t language = languageIndex();
    const FileDialogTexts texts{editorText(32, language), editorText(33, language), editorText(34, language)};
    return selectFile(title, filter.empty() ? nullptr : filter.c_str(), start ? *start : m_lastPresetFolder, openFile,
                      nullptr, request, texts);
}

void XMLGUIEditor::openTypedFileDialog(const std::string& title, const std::vector<vktstring>& types,
                                       const std::string& start)
{
    showFileSelector(title, std::vector<std::string>(types.begin(), types.end()), true, m_pendingCompletion, start);
}

bool XMLGUIEditor::chooseBackground(TiXmlElement& root, CBitmap*& bitmap, CColor& colour)
{
    // A product GUI may go without an image: then its colour, opaque black unless given.
    const char* image = root.Attribute("image");
    bitmap = image && *image ? loadBitmap(image) : nullptr;
    colour = CColor{0, 0, 0, 255};
    if (!bitmap)
        if (const char* text = root.Attribute("backgroundColor"))
            parseColor(text, colour);
    return true;
}

void XMLGUIEditor::idle()
{
    XMLGUIEditorBase::idle();
    relayFactoryNotices();
    relayHostInput();
    finishVersionCheck();
    restorePendingModulatorPanels();
    followUserPresets();
    runTestInbox();
}

void XMLGUIEditor::followUserPresets()
{
    // The database's synchronisation refreshed the catalogue from the user's folders:
    // the menus list what the browser lists.
    auto* manager = tessiv::Vexa::DatabaseManager::existing();
    // A save the database could not store says so here, once it knows.
    for (auto it = m_savesAwaitingDatabase.begin(); manager && it != m_savesAwaitingDatabase.end();) {
        std::string text;
        if (!manager->takeSaveOutcome(*it, text)) {
            ++it;
            continue;
        }
        if (!text.empty())
            updateSlotError(DID(0), "Preset database", text);
        it = m_savesAwaitingDatabase.erase(it);
    }
    const uint64_t syncs = manager ? manager->userSyncs() : 0;
    if (syncs == m_seenUserSyncs)
        return;
    m_seenUserSyncs = syncs;
    refillPresetMenus();
}

void XMLGUIEditor::doIdle()
{
    // A host that has just put a request in the test inbox idles the editor to have it
    // answered: this idle always looks.
    inbox.asked = true;
    XMLGUIEditorBase::doIdle();
    inbox.asked = false;
}

CView* XMLGUIEditor::buildView(TiXmlElement* element, CViewContainer* container)
{
    // Style and macro elements define things for the elements after them and build no view.
    if (element) {
        const std::string& name = element->ValueStr();
        if (name == "Style" || name == "StyleMacro" || name == "ColorMacro" || name == "Styles") {
            XMLGUIEditorBase::buildView(element, nullptr);
            return nullptr;
        }
        if (name == "Property") {
            applyProperty(*element);
            return nullptr;
        }
        if (name == "KV01ViewContainerManager") {
            bindViewContainerManager(*element);
            return nullptr;
        }
        if (name == "KV01ViewConfigurationSet") {
            createViewConfigurationSet(*element);
            return nullptr;
        }
        if (name == "MIDILearnOverlay") {
            readMIDILearnOverlay(*element);
            return nullptr;
        }
        if (name == "KV01AssignmentMapTarget") {
            createKV01AssignmentMapTarget(*element);
            return nullptr;
        }
        if (container) {
            if (name == "GUIContainer")
                return createGUIContainer(container, *element);
            if (name == "VisibilityContainer")
                return createVisibilityContainer(container, *element);
            if (name == "KV01ExpandingViews")
                return createExpandingViews(container, *element);
            if (name == "KV01ExpandingViews01")
                return createExpandingViews01(container, *element);
            if (name == "KV01ScrollViewPageController")
                return createKV01ScrollViewPageController(container, *element);
            if (name == "KV01ViewContainer1")
                return createViewContainer1(container, *element);
            if (name == "KV01ViewContainer")
                return createViewContainer(container, *element);
            if (name == "KV01ExpandViewButton") {
                createExpandViewButton(container, *element, nullptr);
                return nullptr;
            }
            if (name == "GUIMacro") {
                createGUIMacro(container, *element);
                return nullptr;
            }
            if (name == "TextButton")
                return createTextButton(container, *element);
            if (name == "MIDINoteButton")
                return createMIDINoteButton(container, *element);
            if (name == "DisplayStringOption")
                return createDisplayStringOption(container, *element);
            if (name == "KV01OptionMenuPool")
                return createKV01OptionMenuPool(container, *element);
            if (name == "KV01OptionMenuMIDIDevice")
                return createKV01OptionMenuMIDIDevice(container, *element);
            if (name == "KV01TextDisplay")
                return createKV01TextDisplay(container, *element);
            if (name == "PopupOverlay")
                return createPopupOverlay(container, *element);
            if (name == "Picture8Data")
                return createPicture8Data(container, *element);
            if (name == "KV01Keyboard")
                return createKV01Keyboard(container, *element);
            if (name == "TextEditor")
                return createTextEditor(container, *element);
            if (name == "PhonemeSequenceEditor")
                return createPhonemeSequenceEditor(container, *element);
            if (name == "FileMenu")
                return createFileMenu(container, *element);
            if (name == "PresetMenu")
                return createPresetMenu(container, *element);
            if (name == "KV01CheckButtons")
                return createKV01CheckButtons(container, *element);
            if (name == "KV01TextButton")
                return createKV01TextButton(container, *element);
            if (name == "KV01OnOffButton")
                return createKV01OnOffButton(container, *element);
            if (name == "KV01StepEditorContainer")
                return createStepEditorContainer(container, element);
            if (name == "KV01CurveEditorContainer")
                return createCurveEditorContainer(container, *element);
            if (name == "KV01WaveEditorContainer")
                return createWaveEditorContainer(container, *element);
            if (name == "KV01BrowserContainer")
                return createBrowserContainer(container, element);
            if (name == "KV01ModulatorsContainer")
                return createKV01ModulatorsContainer(container, element);
            if (name == "KV01ModulationLinksContainer")
                return createModulationLinksContainer(container, *element);
            if (name == "KV01AssignmentMapContainer")
                return createKV01AssignmentMapContainer(container, *element);
        }
        if (name == "XMLMacroText") {
            readMacroText(*element);
            return nullptr;
        }
    }
    return XMLGUIEditorBase::buildView(element, container);
}

void XMLGUIEditor::resizeEditor(int width, int height)
{
    rect.right = int16_t(width);
    rect.bottom = int16_t(height);
    sendCommand(editorCommandId(), "viewSizeChanged", std::to_string(height), width);
}

void XMLGUIEditor::setLabelText(DID dataId, const std::string& text)
{
    if (text.empty())
        return;
    std::vector<CControl*> controls;
    findControls(dataId, controls);
    for (CControl* control : controls)
        if (auto* label = dynamic_cast<CTextLabel2*>(control))
            label->setText(text.c_str());
}

void XMLGUIEditor::collectMenuBanks(std::vector<std::pair<tessiv::Vexa::Bank*, bool>>& out) const
{
    using tessiv::Vexa::Bank;
    if (!m_setup)
        return;
    Bank* defaultBank = m_setup->getDefaultBank();
    if (defaultBank)
        out.emplace_back(defaultBank, true);
    auto* banks = tessiv::Vexa::BankManager::instance();
    if (!banks)
        return;
    if (!m_setup->whitelistedBanks.empty()) {
        for (int32_t id : m_setup->whitelistedBanks)
            out.emplace_back(banks->getBank(id), false);
        return;
    }
    std::map<int32_t, Bank*> others;
    banks->getBanksExcept(others, defaultBank ? defaultBank->id : 0);
    // By lower-cased name; of two equal names the later (higher id) one stays.
    std::map<vktstring, Bank*> byName;
    for (const auto& [id, bank] : others) {
        if (!bank || m_setup->blacklistedBanks.count(id))
            continue;
        vktstring lower;
        toLowerCase(bank->name, lower);
        byName[lower] = bank;
    }
    for (const auto& [name, bank] : byName)
        out.emplace_back(bank, false);
}

void XMLGUIEditor::buildFileMenuModel()
{
    m_programList = std::make_unique<ProgramList>(m_setup.get());
    // GUI file paths may start with the catalogue's folder variables.
    if (auto* catalogue = tessiv::Vexa::BankManager::instance())
        catalogue->getPathDefines(m_programList->variables);
    std::vector<std::pair<tessiv::Vexa::Bank*, bool>> banks;
    collectMenuBanks(banks);
    for (const auto& [bank, isDefault] : banks)
        m_programList->addBank(bank, isDefault);
}

void XMLGUIEditor::rebuildBankBrowser(bool reset)
{
    if (!m_bankBrowser)
        m_bankBrowser = std::make_unique<BankEncoder2>();
    if (reset)
        m_bankBrowser->beginRebuild();
    std::vector<std::pair<tessiv::Vexa::Bank*, bool>> banks;
    collectMenuBanks(banks);
    for (const auto& [bank, isOwn] : banks)
        m_bankBrowser->addBank(bank, isOwn);
    if (reset)
        m_bankBrowser->endRebuild();
}

void XMLGUIEditor::setControlLabelText(uint16_t index, const std::string& text)
{
    setLabelText(makeDID(9, 0, index), text);
}

void XMLGUIEditor::rebuildFileMenus()
{
    if (m_setup)
        buildFileMenuModel();
    refillFileMenus();
}

void XMLGUIEditor::setSlotActiveMain(DID dataId, bool force)
{
    const uint16_t category = didCategory(dataId), slot = didSlot(dataId);
    logInfo("XMLGUIEditor::setSlotActiveMain (", didIndex(dataId), ",", slot, ",", category, ") c:", force ? 1 : 0,
            " ai:", m_activeInstrumentSlot, " i:", m_instrumentSlotCount, " ae:", m_activeEffectSlot,
            " E:", m_effectSlotCount);
    uint16_t* active = nullptr;
    uint16_t indicator = 0, count = 0;
    if (category == 2) {
        active = &m_activeInstrumentSlot;
        indicator = 148; // DID_SLOTSELECT
        count = m_instrumentSlotCount;
    } else if (category == 5) {
        active = &m_activeEffectSlot;
        indicator = 4; // DID_ESLOTSELECT
        count = m_effectSlotCount;
    } else {
        onSlotChanged(dataId);
        updateProgramNameDisplays(dataId);
        refreshGUIContainers(dataId);
        return;
    }
    if (!force && slot != *active)
        return;
    const uint16_t previous = std::exchange(*active, slot);
    // The modulation destinations are the shown slot's parameters.
    if (category == 2 && slot != previous)
        loadModulationDestinations();
    onSlotChanged(dataId);
    // The slot's program menus and pages follow its file name.
    const DID refresh = makeDID(category, slot, category == 2 ? 146 : 3);
    updateProgramNameDisplays(refresh);
    refreshGUIContainers(refresh);
    // Each slot's select indicator: on for the chosen slot only.
    for (uint16_t i = 0; i < count; ++i)
        setControlsValue(makeDID(category, i, indicator), i == slot ? 1.0f : 0.0f);
}

XMLGUIEditor::SlotState* XMLGUIEditor::getSlotState(DID did, DID* resolved) const
{
    const DID r = resolveSlot(did);
    if (resolved)
        *resolved = r;
    const uint16_t category = didCategory(r), slot = didSlot(r);
    if (category <= 2 || category == 9)
        return slot < m_instrumentSlotCount && m_instrumentSlots ? &m_instrumentSlots[slot] : nullptr;
    if (category <= 5)
        return slot < m_effectSlotCount && m_effectSlots ? &m_effectSlots[slot] : nullptr;
    return nullptr;
}

void XMLGUIEditor::selectTab(uint32_t index)
{
    if (!frame)
        return;
    // Only a tab view among the frame's own children; deeper ones keep their tab.
    for (int32_t i = 0; i < frame->getNbViews(); ++i) {
        CView* view = frame->getView(i);
        if (view && view->isTypeOf("CTabView")) {
            if (auto* tabs = dynamic_cast<CTabView*>(view)) {
                tabs->selectTab(int32_t(index));
                return;
            }
        }
    }
}

void XMLGUIEditor::onURLDropped(const std::string& url, int32_t, int32_t, int32_t)
{
    sendCommand(editorCommandId(), "dropURL", url, 0);
}

void XMLGUIEditor::onTextDropped(const std::string& text, int32_t x, int32_t y, int32_t)
{
    logInfo("droppedText ", text, ",", x, ",", y);
}

void XMLGUIEditor::onFilesDropped(const std::set<std::string>& files, int32_t, int32_t, int32_t)
{
    // Views that take drops got theirs from the frame; the rest fill consecutive slots.
    uint16_t slot = m_activeInstrumentSlot;
    for (const std::string& path : files) {
        std::string slashed = path;
        std::replace(slashed.begin(), slashed.end(), '\\', '/');
        // Presets and saved states go the preset menu's way, so that a refusal is said
        // and what loaded is named.
        std::string extension;
        toLowerCase(getFileExtension(slashed), extension);
        if (extension == "castinex" || extension == "castine")
            dropPresetFile(slot, slashed);
        else
            sendCommand(makeDID(2, slot, 146), "dropFILE", slashed, 0);
        slot = uint16_t(slot + 1) == m_instrumentSlotCount ? 0 : uint16_t(slot + 1);
    }
}

namespace {

DID withSlot(DID did, uint16_t slot)
{
    return (did & ~(DID(0xFFFF) << 32)) | (DID(slot) << 32);
}

} // namespace

DID XMLGUIEditor::resolveSlot(DID did) const
{
    if (didSlot(did) != kActiveSlot)
        return did;
    const uint16_t category = didCategory(did);
    if (category <= 2 || category == 9)
        return withSlot(did, m_activeInstrumentSlot);
    if (category <= 5)
        return withSlot(did, m_activeEffectSlot);
    return did;
}

void XMLGUIEditor::setParameters(uint64_t dataId, const float* values, int32_t count)
{
    parameterBlockReadable = true;
    XMLGUIEditorBase::setParameters(dataId, values, count);
    // The engine sends blocks by real slot; controls of the active slot follow it.
    if (didSlot(dataId) == m_activeInstrumentSlot)
        XMLGUIEditorBase::setParameters(withSlot(dataId, kActiveSlot), values, count);
    // Setting 25 of the shown slot is its MIDI mode: blocks of other slots would
    // switch the filters for a slot nobody sees.
    const uint16_t slot = didSlot(dataId);
    if (didCategory(dataId) == 2 && count > 25 && values && (slot == m_activeInstrumentSlot || slot == kActiveSlot))
        applyModulationMidiMode(values[25]);
    applyConfigurationBindings(dataId, values, count);
    // The program's parameters decide which destinations the matrix offers.
    if (didCategory(dataId) == 0 && (slot == m_activeInstrumentSlot || slot == kActiveSlot)) {
        updateInertDestinations(values, count);
        updateTopDestinations(values, count);
    }
    if (didCategory(dataId) == 0 && values && (slot == m_activeInstrumentSlot || slot == kActiveSlot))
        for (size_t i = 0; i < m_programNameFollows.size(); ++i) {
            const uint16_t index = m_programNameFollows[i].index;
            if (index < count)
                followProgramName(index, values[index]);
        }
    parameterBlockReadable = false;
}

void XMLGUIEditor::followProgramName(uint16_t index, float value)
{
    for (ProgramNameFollow& follow : m_programNameFollows) {
        auto* menu = dynamic_cast<COptionMenu1Wrapper*>(follow.menu);
        if (!menu || follow.index != index || !std::isfinite(value) || value < 0.0f
            || value >= float(follow.names.size()))
            continue;
        DID resolved = DID(follow.menu->getTag());
        const SlotState* state = getSlotState(resolved, &resolved);
        // Only the programs it names: another program (a preset of the user's) keeps its name.
        if (!state || state->programPath.empty())
            continue;
        const std::string program = getFileName(state->programPath);
        const bool named = std::find(follow.names.begin(), follow.names.end(), program) != follow.names.end();
        const bool own = !named && std::find(follow.ownPrograms.begin(), follow.ownPrograms.end(), program)
            != follow.ownPrograms.end();
        if (!named && !own)
            continue;
        const std::string& name = own && size_t(value) == 0 ? program : follow.names[size_t(value)];
        if (name == follow.shown)
            continue;
        follow.shown = name;
        menu->setCurrentPath(name);
    }
}

void XMLGUIEditor::applyConfigurationBindings(DID dataId, const float* values, int32_t count)
{
    // Only the shown slot's parameters choose what the panels show.
    const uint16_t slot = didSlot(dataId);
    if (didCategory(dataId) != 0 || !values || (slot != m_activeInstrumentSlot && slot != kActiveSlot))
        return;
    for (const auto& [index, setName] : viewContainerManager.getConfigSetNames()) {
        if (int32_t(index) >= count || !std::isfinite(values[index]))
            continue;
        const float value = values[index];
        const auto applied = m_appliedConfigurationValues.find(index);
        if (applied != m_appliedConfigurationValues.end() && float(applied->second) == value)
            continue;
        KV01ViewConfigurationSet* set = viewContainerManager.findConfigurationSet(setName);
        if (!set)
            continue;
        const int whole = int(std::clamp(value, -2147483648.0f, 2147483520.0f));
        m_appliedConfigurationValues[index] = uint16_t(whole);
        char name[16];
        std::snprintf(name, sizeof name, "%d", whole);
        viewContainerManager.applyConfigurationSet(set, name);
    }
}

void XMLGUIEditor::applyParameterConfiguration(uint16_t index, float value)
{
    const auto& names = viewContainerManager.getConfigSetNames();
    const auto entry = names.find(index);
    // A value that names no number names no configuration either.
    if (entry == names.end() || !std::isfinite(value))
        return;
    const auto applied = m_appliedConfigurationValues.find(index);
    if (applied != m_appliedConfigurationValues.end() && float(applied->second) == value)
        return;
    KV01ViewConfigurationSet* set = viewContainerManager.findConfigurationSet(entry->second);
    if (!set)
        return;
    // Values no int holds clamp first, so the conversion stays defined.
    const int32_t whole = int32_t(std::clamp(value, -2147483648.0f, 2147483520.0f));
    const uint16_t stored = uint16_t(whole);
    m_appliedConfigurationValues[index] = stored;
    viewContainerManager.applyConfigurationSet(set, std::to_string(stored));
}

bool XMLGUIEditor::findControls(DID did, std::vector<CControl*>& out) const
{
    bool found = XMLGUIEditorBase::findControls(did, out);
    if (didSlot(did) == m_activeInstrumentSlot)
        found = XMLGUIEditorBase::findControls(withSlot(did, kActiveSlot), out) || found;
    return found;
}

bool XMLGUIEditor::withoutGestures(DID resolved)
{
    const uint16_t index = didIndex(resolved);
    switch (didCategory(resolved)) {
    case 2: // file name, slot select, preset name, slot output, slot command
        return index == 146 || index == 148 || index == 149 || index == 150 || index == 154;
    case 5: // effect preset name, file name, slot select
        return index == 1 || index == 3 || index == 4;
    case 9: // commands, display language, skin variant
        return index == 0 || index == 11 || index == 12;
    default:
        return false;
    }
}

void XMLGUIEditor::controlBeginEdit(CControl* control)
{
    const DID did = resolveSlot(DID(control->getTag()));
    if (withoutGestures(did))
        return;
    if (auto* model = engine())
        model->beginEdit(did);
}

void XMLGUIEditor::controlEndEdit(CControl* control)
{
    const DID did = resolveSlot(DID(control->getTag()));
    if (withoutGestures(did))
        return;
    if (auto* model = engine())
        model->endEdit(did);
}

tessiv::Vexa::EditorView* createXMLEditor(const vktstring& path, tessiv::Vexa::ControllerListener** holder,
                                          int32_t index, int32_t number, double zoom)
{
    if (index == 0)
        return new XMLGUIEditor(path, holder, number, zoom);
    if (index == 1)
        return new XMLGUIEditorBase(path, holder, true);
    return nullptr;
}

void XMLGUIEditor::updateProgramNameDisplays(DID dataId)
{
    DID resolved = dataId;
    SlotState* state = getSlotState(dataId, &resolved);
    if (!state)
        return;
    std::vector<CControl*> controls;
    if (!findControls(resolved, controls))
        return;
    for (CControl* control : controls) {
        auto* menu = dynamic_cast<COptionMenu1Wrapper*>(control);
        if (!menu)
            continue;
        if (state->programPath.empty()) {
            menu->setCurrentPath(editorText(14, languageIndex()));
            continue;
        }
        if (!menu->selectPath(state->programPath)) {
            auto* banks = tessiv::Vexa::BankManager::instance();
            if (tessiv::Vexa::Bank* bank = banks ? banks->getBank(state->bankId) : nullptr)
                menu->selectPath(bank->name + "/" + state->programPath);
        }
        std::string text = getFileName(state->programPath);
        // A long name keeps its start; a cut before the start shows the name whole.
        const unsigned limit = menu->getMaxChars();
        const double width = menu->getViewSize().getWidth() / menu->getScaleFactor();
        if (limit != 0) {
            if (limit > 3 && text.size() > limit)
                text = text.substr(0, limit - 3) + "...";
        } else if (width < 7.0 * double(text.size()) && menu->getFont() == kFont11) {
            // Without a limit, the default font's text gets as much as the width holds.
            const double cut = std::ceil(width / 6.0 - 5.0);
            if (cut > 0 && cut < double(text.size()))
                text = text.substr(0, size_t(cut)) + "...";
        }
        menu->setCurrentPath(text);
        // The value it follows may have come before the program's name.
        for (ProgramNameFollow& follow : m_programNameFollows) {
            if (follow.menu != control)
                continue;
            follow.shown = text;
            std::vector<CControl*> bound;
            if (findControls(makeDID(0, kActiveSlot, follow.index), bound))
                followProgramName(follow.index, bound.front()->getValue());
        }
    }
}

void XMLGUIEditor::showMessage(uint64_t dataId, const vktstring& title, const vktstring& text)
{
    updateSlotError(DID(dataId), title, text);
}

void XMLGUIEditor::updateSlotError(DID, const std::string& title, const std::string& text)
{
    if (m_messageOverlay)
        m_messageOverlay->pushMessage(text);
    else
        showInfoBox(title, text);
}
