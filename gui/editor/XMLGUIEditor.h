// The product editor: reads the product description, loads the GUI description it
// names for the display language and skin variant ("guiPath", "guiPath_2_fr" ...),
// and passes the user's edit gestures on to the engine so that
// hosts see them.
#pragma once

#include "AssignmentMap.h"
#include "BankEncoder2.h"
#include "BrowserDataSource.h"
#include "BrowserSelectionHandler.h"
#include "BrowserTargetItemLoad.h"
#include "CustomData.h"
#include "EditorListeners.h"
#include "GUIControlsMap.h"
#include "KV01AssignmentMapTarget.h"
#include "KV01ModulationLinksSettings.h"
#include "KV01ScrollViewPageController.h"
#include "MIDIDeviceDataSource.h"
#include "ModulationLinksDataSources.h"
#include "ModulatorXMLParser.h"
#include "SlotState.h"
#include "TreeSlotDestination.h"
#include "XMLGUIEditorBase.h"

#include <TVK/PrefsSource.h>

#include <array>
#include <atomic>
#include <memory>
#include <tuple>

class CPresetMenu;
class CTextLabel;

namespace tessiv::Vexa {
class Setup;
class PresetBrowserDataSource;
}
class KV01BrowserContainer;
struct KV01BrowserSettings;
class KV01ModulationSourceControl;
class KV01ModulationTargetControl;
class KV01ExpandingViewsContainer;
class KV01StepEditor;
class KV01ModulatorsContainer;
struct KV01ModulatorsContainerSettings;
struct KV01StepEditorSettings;
class KV01CurveEditor;
struct KV01CurveEditorSettings;
class KV01AssignmentMapContainer;
// ---- wave editors ----
class KV01WaveEditor;
struct KV01WaveEditorSettings;
class AssignmentMapTarget;
class KV01WaveEditorPoolListener;
// ---- /wave editors ----
class KV01ViewContainer1;
class KV01ViewContainer;
struct KV01ViewContainerSettings;
class KV01ExpandViewParent;
class KV01ViewsConfigurationSetChangeListener;
class VisibilityBase;
class CDropListener;
class KV01ScrollViewPageController;
class COptionMenu1;
class CPopupOverlay;
struct KV01ModulationLinksColumn;
struct ParameterInfo;

// Adds an entry under a '/'-separated path, making the sub-menus on the way (named and
// titled by their path part, listening to editor, tagged as the top menu).
void addMenuEntryByPath(CControlListener* editor, COptionMenu1* menu, const std::string& path, int32_t tag);

class XMLGUIEditor : public XMLGUIEditorBase,
                     public TreeSlotDestination,
                     public CFrameViewSizeChangedListener,
                     public GUIControlsMap,
                     public ModulatorXMLParser,
                     public tessiv::Vexa::CustomDataClient,
                     public tessiv::PrefsSource,
                     public KV01ColorChangeManager,
                     public tessiv::MIDIDevice::FactoryListener,
                     public MIDIDeviceDataSource,
                     public AssignmentMapSelectionHandler,
                     public BrowserSelectionHandler {
public:
    using SlotState = EditorSlotState;
    // The control message with which a control sets a data id's value in the engine.
    static constexpr int32_t kSetValueMessage = 45323;
    // Type tag of the live modulation block.
    static constexpr int32_t kModulationBlockType = 12497;

    XMLGUIEditor(const std::string& productPath, tessiv::Vexa::ControllerListener** engineHolder, int32_t number,
                 double zoomRatio);
    ~XMLGUIEditor() override;

    double zoomRatio() const override { return m_zoomRatio; }
    void setZoomRatio(double ratio) override { onScaleFactorChanged(ratio); }
    void idle() override;
    void doIdle() override;
    // The registrations go with the views: a later open makes its own.
    void close() override;
    void forgetBuiltViews() override;
    bool open(void* parentWindow, int32_t* topOffset, bool embedded, int32_t flags) override;
    using XMLGUIEditorBase::open;
    void setParameters(uint64_t dataId, const float* values, int32_t count) override;
    // Parameters bound to configuration sets apply the configuration their value names.
    void applyConfigurationBindings(DID dataId, const float* values, int32_t count);
    // A control of a parameter bound to a configuration set applies the configuration
    // its value names, once per new value.
    void applyParameterConfiguration(uint16_t index, float value);
    // A program menu that follows a value of its program ("follow_param") names the
    // program by that value ("follow_names") while the slot holds one of those programs.
    void followProgramName(uint16_t index, float value);
    // Also the controls bound to the active slot when did names it.
    bool findControls(DID did, std::vector<CControl*>& out) const;
    CView* buildView(TiXmlElement* element, CViewContainer* container) override;
    void onFilesDropped(const std::set<std::string>& files, int32_t x, int32_t y, int32_t operation) override;
    // A link goes to the engine for the active instrument slot.
    void onURLDropped(const std::string& url, int32_t x, int32_t y, int32_t operation) override;

    // The frame's new size goes to the host as "viewSizeChanged".
    void resizeEditor(int width, int height);
    void viewSizeChanged(CFrame*, int width, int height) override { resizeEditor(width, height); }
    // A smaller work area (a panel added, the window on another monitor) dims the zooms
    // it no longer holds and shrinks the window to the largest one it does.
    void workAreaChanged(CFrame*) override
    {
        if (frame)
            onScaleFactorChanged(frame->getScaleFactor());
    }
    // Every value label bound to dataId (or to the active slot, when dataId names it) shows text.
    void setLabelText(DID dataId, const std::string& text);
    void buildFileMenuModel();
    // The banks of the file menus and the bank tree, in their order; the flag marks
    // the product's default bank.
    void collectMenuBanks(std::vector<std::pair<tessiv::Vexa::Bank*, bool>>& banks) const;
    // The programs the file menus list and slot records resolve against, by menu tag.
    const ProgramList* getProgramList() const { return m_programList.get(); }
    // Creates the bank tree on first use; reset refills it between beginRebuild and
    // endRebuild. Banks go in as the file menus take them.
    void rebuildBankBrowser(bool reset);
    // Made with the editor when the product description reads.
    BankEncoder2* getBankBrowserSource() const { return m_bankBrowser.get(); }
    // Category 2: dataId's slot becomes the active instrument slot (only when it is
    // already, unless forced); the slot-select indicators follow.
    // Category 5 the same with the effect slots; other categories only refresh.
    void setSlotActiveMain(DID dataId, bool force);
    // setLabelText for {9, 0, index}.
    void setControlLabelText(uint16_t index, const std::string& text);
    void rebuildFileMenus();
    // The program menus bound to the slot show its program ("empty" without one).
    void updateProgramNameDisplays(DID dataId);
    // The engine's new skin variant: an open editor builds the variant's GUI in place of
    // the old one, keeping its frame, slot states and engine registration.
    void changeSkinVariant(DID did);
    int32_t getSkinVariant() const { return m_skinVariant; }
    // False only while a rebuilt GUI's elements are being created.
    bool isBuilding() const { return m_building; }
    // guiFolder as the construction chose it: the generic and information pages live there.
    const std::string& getSavedGuiFolder() const { return m_savedGuiFolder; }
    const std::string& getFallbackFolder() const { return fallbackFolder; }
    // A message for the user: in the editor's overlay, else in a message box.
    void showMessage(uint64_t dataId, const vktstring& title, const vktstring& text) override;
    void updateSlotError(DID did, const std::string& title, const std::string& text);
    // The in-window message overlay (a view of the frame), or null.
    void setMessageOverlay(CPopupOverlay* overlay) { m_messageOverlay = overlay; }
    CPopupOverlay* getMessageOverlay() const { return m_messageOverlay; }
    uint16_t getActiveInstrumentSlot() const { return m_activeInstrumentSlot; }
    uint16_t getActiveEffectSlot() const { return m_activeEffectSlot; }
    uint16_t getInstrumentSlotCount() const { return m_instrumentSlotCount; }
    uint16_t getEffectSlotCount() const { return m_effectSlotCount; }
    // The record a data id addresses (categories 0-2 and 9 instrument, 3-5 effect
    // slots; 0xFFFF the active one), or null; resolved gets the id with its slot.
    SlotState* getSlotState(DID did, DID* resolved = nullptr) const;

    // Preset menus, file menus, slot selection and commands go to their handlers;
    // every other value goes to the engine under the control's slot.
    void valueChanged(CControl* control) override;

    // ---- command controls (CommandControls.cpp) ----
    // One update check, shared by the editor and its download.
    struct VersionCheck;
    // Engine version number: what the engine's update check compares with.
    static constexpr uint32_t kEngineVersion = 2124;
    // The command of a control bound to the editor or slot commands.
    void handleCommands(DID did, CControl* control);
    void handleImport(DID did);
    // A new GUI zoom ratio: the zoom menus follow, the frame and its views are
    // resized and the images get renderings at the ratio.
    void onScaleFactorChanged(double ratio);
    // The editor's size at zoom 1, hidden panels it shrank around left out.
    CRect unscaledEditorRect() const;
    // Enables in the zoom menus only the zooms whose window fits the screen's work
    // area (1 always); the largest of them, or 0 when there is no screen to ask.
    double offerFittingZooms();
    void restoreExpandedViews(const std::map<std::string, bool>& shown) override;
    // A control's MIDI-learn click (state 1) makes it the learn selection.
    void selectLearnControl(CControl* control, int32_t state);
    void controlLearnSelect(CControl* control, int32_t state) override { selectLearnControl(control, state); }
    CControl* getLearnSelection() const { return m_learnSelection; }
    // Expandable panels that the editor may grow or shrink around (state 0), with their buttons.
    void addExpandableView(const std::string& name, CView* view);
    // Whether an update check is waiting for its download.
    bool versionCheckRunning() const { return m_versionCheck != nullptr; }
    // The update service's address: the vendor's https prefix unless the system-level
    // "versionCheckURL" gives an https one (or http on 127.0.0.1).
    static std::string versionCheckPrefix();

    // ---- slot commands (SlotCommands.cpp) ----
    // An item chosen in a browser: a named browser hands it to the views registered
    // under its name; a nameless one sends its command to the active slot.
    void handleSlotCommand(const std::string& name, const std::string& command, BrowserDataSource* source,
                           uint64_t item);
    void addBrowserTarget(const std::string& name, BrowserTargetItemLoad* handler);
    // Every browser's chosen items: routed by the container's name (handleSlotCommand).
    void itemChosen(BrowserContainer* container, const std::string& command, BrowserDataSource* source,
                    uint64_t item) override;
    // Kind 1 the instrument slots, 2 the effect slots: the numbers of those without a
    // program are appended in ascending order.
    void getEmptySlots(int32_t kind, std::vector<uint16_t>& slots) const override;
    void loadIntoEmptySlot(int32_t kind, uint64_t item) override;
    void loadIntoSlot(int32_t kind, uint16_t slot, uint64_t item) override;
    // ---- preset menus (PresetMenus.cpp) ----
    // "PresetMenu": the list of one preset type and the preset menu showing it.
    CView* createPresetMenu(CViewContainer* parent, TiXmlElement& element);
    // Appends the presets of the type and the command entries of the mask; hasPresets
    // is false when no preset entry was added.
    void fillPresetMenu(COptionMenu1* list, const std::string& type, uint32_t mask, bool& hasPresets);
    void handlePresetMenu(DID did, CControl* control);
    void handleFileMenu(DID did, CControl* control);
    // The preset type of every preset menu.
    const std::map<CControl*, vktstring>& getPresetMenuTypes() const { return presetMenuTypes; }

    // ---- engine data (EngineData.cpp) ----
    void onEngineData(uint64_t dataId, const void* data, const void* extra) override;
    // The engine's custom-data hand-over: clients of the block hear of the active
    // slot's changes only.
    void onCustomData(uint64_t context, tessiv::Vexa::CustomDataClient* sender,
                      const tessiv::Vexa::CustomDataKey& key, uint32_t kind, int32_t argument) override;
    bool receivesCustomData() const override { return true; }
    // The editor's own client: the live modulation block named by "modulatedParamSource".
    void onCustomData(const tessiv::Vexa::CustomDataKey& key, uint32_t kind, int32_t argument) override;
    int32_t onControlMessage(CBaseObject* sender, int32_t code, const DID* did, float value) override;
    // Slot state as a program or file arrives: a listed bank program's record with its
    // GUI files, or the file's name; the slot's containers and displays follow.
    virtual void updateFileName(DID did, const std::string& name, int32_t bankId);
    // The slot's whole-instrument preset menus name the program the slot now plays.
    void namePresetMenusAfterProgram(SlotState& state, bool changed);
    // The slot's whole-instrument preset menus name no preset: the slot was emptied.
    void clearPresetMenusOfEmptySlot(SlotState& state);
    // A preset the engine did not take: the menus keep their name, and the user is told why.
    void reportPresetNotLoaded(DID did, const std::string& name, const std::string& path);
    // Loads a preset file by the road of the load dialog: the menu (when given and still
    // there) names it, a refusal says why on screen. A menu of one part loads its part.
    bool loadPresetFile(DID resolved, CControl* menu, const std::string& path);
    // A dropped preset or state file, loaded as the slot's preset menu loads one.
    bool dropPresetFile(uint16_t slot, const std::string& path);
    static int64_t presetMenuRange(const CPresetMenu& menu);
    // Why a preset of that type cannot be saved under the path's name; empty when it can.
    std::string presetNameProblem(const std::string& path, const std::string& type) const;
    void refillPresetMenus();

    // ---- control registry (ControlRegistry.cpp) ----
    void addSlotListener(DID did, CViewContainer* owner, tessiv::Vexa::SlotListener* listener);
    void addKeysListener(DID did, CViewContainer* owner, tessiv::Vexa::KeysListener* listener);
    void addOutputCountListener(CViewContainer* owner, tessiv::Vexa::OutputCountListener* listener);
    // The engine names the block of the key; without an engine or a block nothing is registered.
    void addCustomDataClient(DID did, CViewContainer* owner, const std::string& key,
                             tessiv::Vexa::CustomDataClient* client);
    void unregisterContainer(CViewContainer* container) override;
    void registerControlsWithOffset(CViewContainer* container, uint32_t offset) override;
    // Unregisters the container and releases every view in it.
    void clearGUIContainer(CViewContainer* container);
    void removeSlotListeners(CViewContainer* owner);
    void removeKeysListeners(CViewContainer* owner);
    void removeOutputCountListeners(CViewContainer* owner);
    // The output-count listeners are the engine's I/O-configuration listeners.
    void removeIOConfigListeners(CViewContainer* owner) { removeOutputCountListeners(owner); }
    void removeCustomDataClients(CViewContainer* owner);
    void removeContainerControls(CViewContainer* owner);
    void onSlotChanged(DID did) override;
    void notifyKeysListeners(uint16_t slot, const void* keyState);
    void notifyOutputCount(uint64_t count);
    // Bit 0 the instrument slots, bit 1 the effect slots.
    uint32_t getSlotCount(uint32_t flags) const override;
    void getSlotItemText(DID did, int key, std::string& text) override;
    // Every registration, one per line, owners by their path in the view tree.
    std::string describeRegistry() const;

    // ---- preferences (Preferences.cpp) ----
    // Level flag 1 user, 0 system; domain flag 0 "Tessiv/Castine", 1 the product's
    // vendor and product. Other flags answer false and touch no file.
    bool setIntPref(int32_t level, int32_t domain, const vktstring& key, int32_t value) override;
    bool getIntPref(int32_t level, int32_t domain, const vktstring& key, int32_t& value) override;
    bool setStringPref(int32_t level, int32_t domain, const vktstring& key, const vktstring& value) override;
    bool getStringPref(int32_t level, int32_t domain, const vktstring& key, vktstring& value) override;
    // The "entry_…" switches into a bit set (bits above 0x100 dropped): the file menu
    // reads the element's own attributes, the preset menu its styles too.
    static void readFileMenuEntries(uint32_t& bits, const TiXmlElement& element);
    void readPresetMenuEntries(uint32_t& bits, const TiXmlElement& element, const StyleList& styles) const;

    // ---- file menus (FileMenus.cpp) ----
    // "FileMenu": category 2 bindings share the instrument menu, 5 the effect menu;
    // any other binding builds nothing.
    CView* createFileMenu(CViewContainer* parent, TiXmlElement& element);
    // Kind 1 instrument programs, 2 effects: the model's entries, then reload,
    // import and empty as the switches allow.
    void fillFileMenu(COptionMenu1* menu, int32_t kind, uint32_t switches);
    // The shared menu of a kind, or null before its first "FileMenu".
    COptionMenu1* getFileMenu(int32_t kind) const;
    uint32_t getFileMenuEntries(int32_t kind) const;
    // Bit 0: the arrows of instrument file menus step through programs; bit 1 the same for effects.
    uint32_t fileListFlags() const;
    // 0 and 1 English, 2 French, 3 Japanese.
    int32_t languageIndex() const;
    // The open-file dialog of a type list (extensions), starting in folder or else in
    // the last preset folder, with the filter texts of the display language. Nothing
    // without the run flag; the answer comes through the completion.
    std::string showFileSelector(const std::string& title, const std::vector<std::string>& types, bool run,
                                 const FileDialogCompletion& completion, const std::string& folder = {});
    // The default start folder of file dialogs.
    const std::string& getLastPresetFolder() const { return m_lastPresetFolder; }
    void setLastPresetFolder(const std::string& folder) { m_lastPresetFolder = folder; }
    // A container filled from another GUI file (GUIContainer.h).
    class GUIContainer;

    // ---- per-slot pages (SlotPages.cpp) ----
    // Every GUI container that follows dataId's category and index is built again from
    // its file for the slot (the active one for 0xFFFF).
    void refreshGUIContainers(DID dataId);
    // Each such container gets the file the map names for it (none: its file for the
    // slot goes); then the slot's displays follow when it is the active one.
    void assignContainerFiles(DID dataId, const std::map<std::string, std::string>& files);
    void clearContainerFiles(DID dataId);

    // ---- GUI containers, macros and properties (GUIContainers.cpp) ----
    // "GUIContainer": a named container ("*…") that the runtime fills, or the views of
    // a static GUI file built at once; null when none was built.
    GUIContainer* createGUIContainer(CViewContainer* parent, TiXmlElement& element);
    // "GUIMacro": another GUI file's views into the parent, with its "$" defines,
    // shifted by "xoffset"/"yoffset" and numeric targets by "param_offset".
    void createGUIMacro(CViewContainer* parent, TiXmlElement& element);
    // "KV01ViewContainerManager": the manager's data target, or a configuration set
    // named for a parameter.
    void bindViewContainerManager(const TiXmlElement& element);
    // Named GUI containers by name (not owned).
    const std::map<std::string, GUIContainer*>& getGUIContainers() const { return m_guiContainers; }
    // Configuration-set names by parameter index; the first of an index stays.
    const std::map<uint16_t, std::string>& getConfigSetNames() const
    {
        return viewContainerManager.getConfigSetNames();
    }
    // What the "Property" elements said of modulation editing.
    struct ModulationProperties {
        bool alphaOrder = false;
        bool prefixCategories = false;
        std::vector<std::string> prefixOrder;
        std::map<std::string, std::string> prefixTitles, prefixDisplayNames, displayNameReplaces, labelReplaces;
        // "modulationSourcesDisplayNames": code name -> the product's name of the source.
        std::map<std::string, std::string> sourceNames;
        std::string layersContents;
        // "modulationDestinationsActing": what the slot's program lets each destination move.
        ModulationDestinationRules acting;
    };
    const ModulationProperties& getModulationProperties() const { return m_modulationProperties; }

    // ---- named panels and configuration sets (ViewConfigurations.cpp) ----
    // "KV01ViewContainer": filed with the view-container manager; a contextual version
    // goes to its parent panel instead of the tree. Null when nothing was built.
    KV01ViewContainer* createViewContainer(CViewContainer* parent, TiXmlElement& element);
    // Its settings, and the panel of the file a "path" names (null when that cannot be
    // built): never inlined, as their locals would take room in every nesting level's frame.
    [[gnu::noinline]] void readViewContainerSettings(CViewContainer* parent, const TiXmlElement& element,
                                                     const StyleList& list, KV01ViewContainerSettings& s);
    [[gnu::noinline]] KV01ViewContainer* buildViewContainerFile(const TiXmlElement& element, const std::string& path,
                                                               KV01ViewContainerSettings& s);
    // "KV01ExpandViewButton": its first child is the panel (in the frame or the expand
    // parent, hidden); the button goes to the parent.
    CView* createExpandViewButton(CViewContainer* parent, TiXmlElement& element, KV01ExpandViewParent* expandParent);
    // "KV01ViewConfigurationSet": a set for the manager, described or copied; its
    // "default" configuration is applied once the GUI is built.
    void createViewConfigurationSet(const TiXmlElement& element);
    // Labels and menus with the command "KV01ViewConfigurationSet" hear from the set data0 names.
    void linkToConfigurationSet(const std::string& setName, KV01ViewsConfigurationSetChangeListener* listener);
    // Expand buttons by "expandingViewButtonName"; the first of a name stays.
    const std::map<std::string, CControl*>& getNamedExpandButtons() const { return m_namedExpandButtons; }
    KV01ViewContainerManager& viewManager() { return viewContainerManager; }

    // ---- KV01 view containers (KV01Containers.cpp) ----
    // Children are built with the container's own table; rectangles inside the first
    // two are relative to them, inside the expanding views as written.
    CView* createViewContainer1(CViewContainer* parent, TiXmlElement& element);
    CView* createVisibilityContainer(CViewContainer* parent, TiXmlElement& element);
    CView* createExpandingViews(CViewContainer* parent, TiXmlElement& element);
    // What the product's containers read first of their element into their settings:
    // the frame, the rectangle and the background colour (the page controller too).
    template <typename Settings>
    void readContainerSettings(CViewContainer* parent, const TiXmlElement& element, const StyleList& styles,
                               Settings& settings) const;
    // What both expanding-views containers read of their element into their settings:
    // the frame, the rectangle (returned) and the background and scroll bar colours.
    template <typename Settings>
    CRect readExpandingViewsSettings(CViewContainer* parent, const TiXmlElement& element, const StyleList& styles,
                                     Settings& settings) const;
    // The rule an element's "controller" and "rule…" attributes describe, for the view
    // or the shape; nothing without "controller" (ControllerRules.cpp).
    void readControllerRule(const TiXmlElement& element, const StyleList& styles, VisibilityBase& holder,
                            CView* view, CDrawShape* shape);
    // Page controllers by name: a builder enters each (the first of a name keeps the
    // entry); a controller that goes away is removed by its name, whichever
    // controller the entry holds.
    void addPageController(const std::string& name, KV01ScrollViewPageController* controller)
    {
        m_pageControllers.emplace(name, controller);
    }
    void removePageController(const std::string& name) { m_pageControllers.erase(name); }
    const std::map<std::string, KV01ScrollViewPageController*>& getPageControllers() const
    {
        return m_pageControllers;
    }
    // ---- paged scroll views and GUI state (PagedViews.cpp, GUIState.cpp) ----
    // The stock scroll view, handed to every named page controller that lists its name.
    CView* createScrollView(CViewContainer* parent, TiXmlElement& element) override;
    // "KV01ExpandingViews01": step editors in rows of three.
    CView* createExpandingViews01(CViewContainer* parent, TiXmlElement& element);
    // "KV01ScrollViewPageController": takes the named scroll views built before it.
    CView* createKV01ScrollViewPageController(CViewContainer* parent, TiXmlElement& element);
    // The session's "GUI" element; 0 without a frame.
    int32_t restoreState(const TiXmlElement* element) override;
    int32_t saveState(TiXmlNode* node, int32_t flags) override;
    // Listeners that containers name in "dropListener", in registration order.
    void addNamedDropListener(CDropListener* listener);
    // Expanding-views containers by "name"; the first of a name keeps the entry.
    const std::map<std::string, KV01ExpandingViewsContainer*>& getExpandingViews() const { return m_expandingViews; }
    const std::map<std::string, CControl*>& getVisibilitySwitches() const { return m_visibilitySwitches; }
    // A view shown while the integer preference at that address ("level;domain;key") is not 0:
    // it follows at once every write of the preference through this editor. False, and
    // nothing bound, for an address that does not read.
    bool bindViewToPref(CView* view, const std::string& address);
    // KV01ColorChangeManager
    void applyColorMap(KV01ColorChangeListener* listener) override;
    void unregisterListener(KV01ColorChangeListener* listener) override;
    void applyColorMap(const std::string& familyName, const std::string& name,
                       const std::map<std::string, CColor>& colors) override;
    void applyImageMap(const std::string& familyName, const std::string& name,
                       const std::map<std::string, std::string>& images) override;

    // ---- assignment maps and targets (XMLGUIAssignmentMapElements.cpp) ----
    // "KV01AssignmentMapContainer": the map with its buttons bound by role, listening
    // to its wave editor's pool and to its "target" block; null without a parent.
    CView* createKV01AssignmentMapContainer(CViewContainer* parent, TiXmlElement& element);
    // "KV01AssignmentMapTarget": no view. The editor owns the target: its registrations
    // and the target itself go with the built views (close, skin rebuild).
    void createKV01AssignmentMapTarget(const TiXmlElement& element);
    // A map's commands reach every target registered under the map's name, in
    // registration order; a map without a name reaches none.
    void onAssignmentCommand(AssignmentMap* map, const std::string& command, int32_t index,
                             const std::string& extra) override;
    void onAssignmentRows(AssignmentMap* map, const std::string& command, const std::vector<int32_t>& rows,
                          const std::string& extra) override;
    void onAssignmentItem(AssignmentMap* map, const std::string& command, int32_t index,
                          const std::string& extra) override;
    void onAssignmentTransfer(AssignmentMap* map, const std::string& command, const std::vector<int32_t>& sources,
                              const std::vector<int32_t>& destinations, const std::string& extra) override;
    void onAssignmentBatch(AssignmentMap* map, const std::string& command) override;
    // Maps with a name, in build order.
    const std::vector<KV01AssignmentMapContainer*>& getAssignmentMaps() const { return m_assignmentMaps; }
    const std::vector<std::unique_ptr<KV01AssignmentMapTarget>>& getOwnedAssignmentMapTargets() const
    {
        return m_ownedAssignmentMapTargets;
    }
    // Name -> selected rows of every named map; a name already in the map keeps its rows.
    void getAssignmentMapStates(std::map<std::string, std::vector<int32_t>>& states) const override;
    // The first map of each name gets its rows.
    void restoreAssignmentMapStates(const std::map<std::string, std::vector<int32_t>>& states) override;
    // ---- end of assignment maps and targets ----

    // ---- curve editors (XMLGUICurveEditorElement.cpp) ----
    // "KV01CurveEditorContainer": the container with its editing view, role controls and
    // loop-point controls (registered under their bindings, owned by the container);
    // null without a parent.
    KV01CurveEditor* createCurveEditorContainer(CViewContainer* parent, TiXmlElement& element);
    // The "KV01CurveEditor" element's attributes, element first, then its styles.
    void readCurveEditorSettings(const TiXmlElement& element, KV01CurveEditorSettings& settings);

    // ---- wave editors (XMLGUIWaveEditorElement.cpp) ----
    // "KV01WaveEditorContainer": the panel with its editing view and role controls,
    // registered for its instance keys, as slot listener and under its target names;
    // null without a parent.
    KV01WaveEditor* createWaveEditorContainer(CViewContainer* parent, TiXmlElement& element);
    // The "KV01WaveEditor" element's attributes, element first, then its styles.
    void readWaveEditorSettings(const TiXmlElement& element, KV01WaveEditorSettings& settings);
    // Assignment-map targets by name; equal names keep their order.
    void addAssignmentMapTarget(const std::string& name, AssignmentMapTarget* target);
    const std::multimap<std::string, AssignmentMapTarget*>& getAssignmentMapTargets() const
    {
        return m_assignmentMapTargets;
    }
    // A pool listener goes to the first wave editor of its pool, or waits for one to be
    // built (the wait ends with the build).
    void addPoolListener(const std::string& poolName, KV01WaveEditorPoolListener* listener);
    // Wave editors with a pool name, in the order they were built.
    const std::vector<KV01WaveEditor*>& getWaveEditors() const { return m_waveEditors; }
    // Pool name -> current instance; a name already in the map keeps its value.
    void getWaveEditorStates(std::map<std::string, int32_t>& states) const override;
    void restoreWaveEditorStates(const std::map<std::string, int32_t>& states) override;
    // ---- /wave editors ----

    // ---- browsers (XMLGUIBrowserElement.cpp) ----
    // "KV01BrowserContainer": the container with its browser, role controls and tag
    // lists, and the data source its element names; none for a node that is no element
    // or without a parent.
    KV01BrowserContainer* createBrowserContainer(CViewContainer* parent, TiXmlNode* node);
    // The "KV01Browser" element's attributes: colours, fonts and drag settings through its
    // styles, the rest from the element itself.
    void readBrowserSettings(const TiXmlElement& element, KV01BrowserSettings& settings);
    // The folder listers the browsers use, owned here until the views that use them are
    // gone (close, skin rebuild).
    const std::vector<std::unique_ptr<BrowserDataSource>>& getBrowserDataSources() const { return m_browserSources; }
    // The preset source every preset browser of this editor shares; null before the
    // first one and after close.
    tessiv::Vexa::PresetBrowserDataSource* getPresetBrowserSource() const { return m_presetSource; }

    // ---- pool and device menus, overlays (XMLGUIPoolDeviceElements.cpp, Picture8Data.cpp) ----
    // "KV01OptionMenuPool": always registered; bound to its "target" block.
    CView* createKV01OptionMenuPool(CViewContainer* parent, TiXmlElement& element);
    // "KV01OptionMenuMIDIDevice": fed by this editor's device lists, never registered.
    CView* createKV01OptionMenuMIDIDevice(CViewContainer* parent, TiXmlElement& element);
    // "KV01TextDisplay": registered unless "addControl" is 0.
    CView* createKV01TextDisplay(CViewContainer* parent, TiXmlElement& element);
    // "PopupOverlay": the editor's one message overlay; later elements answer the first.
    CView* createPopupOverlay(CViewContainer* parent, TiXmlElement& element);
    // "MIDILearnOverlay": the frame's MIDI-learn colours and font; no view.
    void readMIDILearnOverlay(const TiXmlElement& element);
    CView* createPicture8Data(CViewContainer* parent, TiXmlElement& element);
    // A colour and, given hover, its highlight: the colour at the highlight
    // luminance, unless name + "HL" gives one.
    void readShiftedColor(const TiXmlElement& element, const StyleList& list, const char* name, CColor& plain,
                          CColor* hover) const;

    // ---- step editor (XMLGUIStepEditorElement.cpp) ----
    // "KV01StepEditorContainer": the panel, its children, its editing view and its
    // loop-point controls, added to the parent (or to its stack); none for a node that
    // is no element.
    KV01StepEditor* createStepEditorContainer(CViewContainer* parent, TiXmlNode* node);
    // A modulator panel's step or curve editor container from its template text.
    CView* createModulatorView(CViewContainer* parent, const std::string& text) override;
    // What the tree file adds for a step editing view.
    static void describeStepEditor(CView* view, std::ostream& out);

    // ---- modulators container (XMLGUIModulatorsElement.cpp) ----
    // "KV01ModulatorsContainer": the container with its templates, toolbar buttons,
    // shapes and add menu, added to the parent; none for a node that is no element.
    KV01ModulatorsContainer* createKV01ModulatorsContainer(CViewContainer* parent, TiXmlNode* node);
    // A "ModulatorConfig" child: the panel size, offsets, toolbar and its buttons.
    void readModulatorConfig(const TiXmlElement& config, KV01ModulatorsContainerSettings& settings);

    // ---- MIDI device lists (MIDIDevices.cpp) ----
    // The factory's own lists; the factory is made when there is none yet.
    const tessiv::MIDIDevice::DeviceList& getMIDIInputs() override;
    const tessiv::MIDIDevice::DeviceList& getMIDIOutputs() override;
    bool openMIDIInput(int64_t id, const std::string& name, MIDIDeviceDataSourceListener* sender) override;
    bool openMIDIOutput(int64_t id, const std::string& name, MIDIDeviceDataSourceListener* sender) override;
    bool rescanMIDIInputs() override;
    bool rescanMIDIOutputs() override;
    bool closeMIDIInput(MIDIDeviceDataSourceListener* sender) override;
    tessiv::Vexa::Model* ownInputModel() const;
    bool closeMIDIOutput(MIDIDeviceDataSourceListener* sender) override;
    void addMIDIDeviceListener(MIDIDeviceDataSourceListener* listener) override;
    void removeMIDIDeviceListener(MIDIDeviceDataSourceListener* listener) override;
    const std::vector<MIDIDeviceDataSourceListener*>& getMIDIDeviceListeners() const { return m_midiDeviceListeners; }
    // The factory may notify from its own thread: each notice sets a bit, and the
    // next idle hands the notices to the listeners on the user-interface thread.
    void firstFactoryNotice() override { m_factoryNotices.fetch_or(1u); }
    void secondFactoryNotice() override { m_factoryNotices.fetch_or(2u); }
    void thirdFactoryNotice() override { m_factoryNotices.fetch_or(4u); }
    void fourthFactoryNotice() override { m_factoryNotices.fetch_or(8u); }
    // Once per editor, at the end of open.
    void listenToMIDIFactory();
    // Notice k reaches listener operation k, in list order.
    void relayFactoryNotices();
    // The input the host reads through its own MIDI service: when it is another than
    // last time, every input menu shows it (none: -1 and an empty name).
    void relayHostInput();

    // ---- host services ----
    // The first tab view among the frame's direct children shows tab index.
    void selectTab(uint32_t index);
    void onTextDropped(const std::string& text, int32_t x, int32_t y, int32_t operation) override;
    // Property "modulationLinksContextMenu" 1: modulation destinations get the editor's lists.
    bool getModulationContextMenu() const { return m_modulationContextMenu; }
    // The newest set of modulation lists and handle ("modulationLinksDataSources");
    // null before the first.
    ModulationLinksDataSources* getModulationLinksDataSources() const { return m_modulationLinksSets.current(); }
    const ModulationLinksDataSourceSets& getModulationLinksSets() const { return m_modulationLinksSets; }

    // The modulation matrix (XMLGUIModulationLinksElement.cpp).
    // "KV01ModulationLinksContainer": the matrix with its columns and role buttons, fed
    // the editor's newest modulation lists, registered for its links block and stored
    // in the links handle.
    CView* createModulationLinksContainer(CViewContainer* parent, TiXmlElement& element);
    ModulationLinksHandle* getModulationLinksHandle() const
    {
        const ModulationLinksDataSources* set = m_modulationLinksSets.current();
        return set ? set->handle.get() : nullptr;
    }

protected:
    void handleCommandControl(CControl* control) override;
    CRect frameRect() const override { return m_unscaledRect; }
    DID hostWatchBinding() const override { return editorCommandId(); }
    const char* openLogName() const override { return "XMLGUIEditor::open"; }
    // Looks the set up and applies its configuration of that name.
    virtual void applyViewConfiguration(const std::string& setName, const std::string& configuration);
    // The file dialog's start folder is lastPresetFolder unless one is given.
    std::string askForFile(const std::string& title, const std::string& filter, bool openFile,
                           const FileDialogCompletion& completion, const std::string& defaultPath = {}) override;
    // Message boxes of the editor, managed by the frame; the previous request goes.
    void showInfoBox(const std::string& title, const std::string& text);
    void askYesNoBox(const std::string& title, const std::string& text, const MessageBoxCompletion& completion);
    void controlBeginEdit(CControl* control) override;
    void controlEndEdit(CControl* control) override;
    bool chooseBackground(TiXmlElement& root, CBitmap*& bitmap, CColor& colour) override;
    // The root's "droppedFilesHandling".
    bool forwardsFileDrops() const override { return droppedFilesHandling; }
    // A test aid (TestInbox.cpp): answers the request files of TESSIV_GUI_TEST_INBOX;
    // compiled out of builds without tests.
    void runTestInbox();
    std::string answerTestRequest(const std::string& line);
    // The inbox folder, held open so that each idle reads its change time without a
    // path lookup, and that time at the last look.
    struct InboxFolder {
        InboxFolder() = default;
        InboxFolder(const InboxFolder&) = delete;
        InboxFolder& operator=(const InboxFolder&) = delete;
        ~InboxFolder();
        std::string path;
        int descriptor = -1;
        int64_t stamp = -1;
        // Set during the host's own idle call; timer idles look at every eighth tick.
        bool asked = false;
        uint32_t ticks = 0;
    };
    InboxFolder inbox;
    CView* createHoldButton(CViewContainer* parent, TiXmlElement& element) override;
    CView* createOptionMenu(CViewContainer* parent, TiXmlElement& element) override;
    CView* createOnOffButton(CViewContainer* parent, TiXmlElement& element) override;
    // The keyswitch menu listens to its slot's keyboard block and slot changes.
    CView* createKSMenu(CViewContainer* parent, TiXmlElement& element) override;
    // "KV01Keyboard": registered; keys and slot listener of its slot.
    CView* createKV01Keyboard(CViewContainer* parent, TiXmlElement& element);
    // "PhonemeSequenceEditor": a header view over a data browser, both added to the
    // parent; none is answered.
    CView* createPhonemeSequenceEditor(CViewContainer* parent, TiXmlElement& element);
    // "KV01TagSelectionViewContainer" (inside a browser container): the tag list, added
    // to the parent; never registered.
    CView* createKV01TagSelection(CViewContainer* parent, TiXmlElement& element);
    // "TextEditor": a custom-data text view, not registered for values.
    CView* createTextEditor(CViewContainer* parent, TiXmlElement& element);
    CView* createOscilloscope(CViewContainer* parent, TiXmlElement& element) override;
    CView* createImageHolder(CViewContainer* parent, TiXmlElement& element) override;
    // Sources list, destinations list and links handle, in that order.
    void hookUpModulation(KV01ModulationTargetControl* target) const;
    void hookUpKnobModulation(KV01ModulationTargetControl* target) override;

    // ---- modulation lists and links handle (ModulationWiring.cpp) ----
    void hookUpSourceModulation(KV01ModulationSourceControl* source) override;
    // Property "modulationLinksDataSources" 1: a new current set of the five lists and
    // a handle, the destinations loaded from the active slot's descriptors.
    void createModulationLists();
    // Every set's destinations from the active instrument slot's descriptors.
    void loadModulationDestinations();
    // The destinations that move nothing for the active slot's values, handed to every
    // list; from a parameter block of that slot, or its last values.
    void updateInertDestinations(const float* values, int32_t count);
    // Tells the destination lists which parameters stand at the top of their range.
    void updateTopDestinations(const float* values, int32_t count);
    // The matrices' rows drawn again after the inert or top sets changed.
    void redrawLinkRows();
    // A view shown while its "acting" text holds for the active slot, by the same rules
    // as the destinations: alternatives between "|", each names between "&", every
    // name acting, or present and not acting with "!" before it. A name the slot's
    // program lacks (another product's, an empty slot) is neither.
    // With causeOf, a text label reads its own text, ": " and why that destination
    // does not act, by the acting rules' words.
    void addActingView(CView* view, const std::string& text, const std::string* causeOf = nullptr);
    float actingValue(uint16_t n) const;
    bool destinationPresent(const std::string& name) const;
    bool destinationActs(const std::string& name) const;
    void applyActingViews();
    // An emptied slot: the product's empty-slot pages over the panels, no modulator panels.
    void showEmptySlot(DID resolved, SlotState& state);
    // The active slot's MIDI mode (data id 2/25) sets every handle's source filter
    // (mode 5) and row filter (mode 3).
    void applyModulationMidiMode(float mode);
    // Data id 9/14: every handle's second source filter.
    void enableModulationSourceFilter2();
    // A "modulationLinksViewMessage" command: data0 + "|" + data1 to the links list.
    void sendModulationLinksMessage(const std::string& message);
    // Once no view points at them.
    void releaseModulationLists();
    // "KV01CheckButtons": always registered.
    CView* createKV01CheckButtons(CViewContainer* parent, TiXmlElement& element);
    // "KV01TextButton" and "KV01OnOffButton": registered unless "addControl" is 0; an
    // on/off button may be bound to a preference or switch a named view.
    CView* createKV01TextButton(CViewContainer* parent, TiXmlElement& element);
    CView* createKV01OnOffButton(CViewContainer* parent, TiXmlElement& element);
    void applyProperty(const TiXmlElement& element);
    void describeTreeView(CView* view, std::ostream& out) const override;

private:
    // The "KV01StepEditor" child's settings.
    void readStepEditorSettings(const TiXmlElement& element, KV01StepEditorSettings& settings);
    // Takes a control out of the value registry (a replaced loop-point control).
    void forgetControl(CControl* control);
    // Drops every registration and table entry that points at a view under root.
    void forgetViewsUnder(CViewContainer* root);
    void reloadGUIContainer(GUIContainer& container, DID dataId, const ParameterInfo* infos);
    // The GUI file for the display language and skin variant; sets guiFolder,
    // fallbackFolder and the product folder.
    std::string chooseGuiFile();
    // Loads the document and reads the editor's size from its root; a missing file is
    // looked for by name in the fallback folder.
    void loadGuiDescription(std::string file);
    // A "GUIContainer" whose path names a GUI file: its views built at once.
    GUIContainer* buildStaticGUIContainer(CViewContainer* parent, TiXmlElement& element, const std::string& path,
                                          DID did, int xoffset, int yoffset, int paramOffset);
    // A "ColorChange" or "ImageChange" child: its range and targets.
    void addChangeRule(KV01ViewContainer1* container, const TiXmlElement& element);
    void applyDropListener(CViewContainer* container, const TiXmlElement& element, const StyleList& styles);
    bool prefsDomain(int32_t domain, vktstring& out) const;
    void refillFileMenus();
    void releaseFileMenus();
    void startVersionCheck(DID resolved, const std::string& command, const std::string& data0,
                           const std::string& title);
    // At idle: shows what a finished check found.
    void finishVersionCheck();
    void showVersionMessage(const std::string& title, const std::string& message);
    void askVersionQuestion(const std::string& title, const std::string& question, const std::string& download);
    // The completion the next file dialog hands its answer to; a later one replaces it.
    void setPendingCompletion(FileDialogCompletion completion) { m_pendingCompletion = std::move(completion); }
    // The file dialog: start folder start, or lastPresetFolder without one.
    std::string openFileDialog(const std::string& title, const std::string& filter, bool openFile,
                               const std::string* start);
    // The open dialog with a list of file types.
    void openTypedFileDialog(const std::string& title, const std::vector<vktstring>& types, const std::string& start);
    // The in-window message overlay's view, when the editor has one.
    CView* messageOverlayView() const;
    void openSlotProgramFile(const SlotState& state);
    int32_t productIdOf() const;
    // The load or save dialog of a preset menu, starting in the user's preset folder of the sub-folder.
    void openPresetDialog(const std::string& title, const std::string& extension, bool openFile,
                          const std::string& subFolder);
    // The slot's displays follow, and the engine empties the slot (its target).
    void emptySlot(DID did, const std::string& target);
    // The program record of a bank-tree item; false without one.
    bool bankTreeProgram(uint64_t item, BankProgramEntry& program) const;
    void handlePreferenceSwitch(const std::string& data0, float value);
    void handleVisibilityChange(const std::string& name, float value);
    // "expandView|" in data0 opens the named button's panel first; the rest goes to the panel.
    void handleExpandButtonMessage(const std::string& name, const std::string& data0, const std::string& data1);
    // Grows (or shrinks, for a negative amount) the editor window by height pixels.
    void resizeByHeight(double height);
    void openLoadDialog(DID resolved, const std::string& command, const std::string& data0, const std::string& data1);
    DID editorCommandId() const { return makeDID(9, m_activeInstrumentSlot, 0); }
    // Slot 0xFFFF becomes the active slot of the data id's kind.
    DID resolveSlot(DID did) const;
    DID engineBinding(DID did) const override { return resolveSlot(did); }
    void updateParameterInfos(SlotState& state, DID resolved, const ParameterInfo* infos);
    // Data ids that name no engine parameter: no begin or end of an edit for them.
    static bool withoutGestures(DID resolved);

    double m_zoomRatio;
    std::string m_descriptionPath;
    std::string m_savedGuiFolder;
    // The skin variant whose GUI file is in use (0: none).
    int32_t m_skinVariant = 0;
    bool m_building = true;
    // The size the GUI description gives, before the zoom ratio.
    CRect m_unscaledRect;
    std::string m_lastPresetFolder;
    // The product description's folder, with "/".
    std::string m_productFolder;
    FileDialogCompletion m_pendingCompletion;
    CControl* m_learnSelection = nullptr;
    // State entries of the expandable panels (0: the editor resizes around them) and
    // the on/off buttons named after them.
    std::map<std::string, int32_t> m_expandableViewStates;
    std::map<std::string, CControl*> m_expandableViewButtons;
    // The running update check, shared with its download on the worker thread.
    std::shared_ptr<VersionCheck> m_versionCheck;
    // Preset menus and their preset types.
    std::map<CControl*, vktstring> presetMenuTypes;
    std::string m_pendingSaveCommand;
    CPopupOverlay* m_messageOverlay = nullptr;
    std::multimap<std::string, BrowserTargetItemLoad*> m_browserTargets;
    // The dialog requests of the last message box (the frame's manager and the completion).
    std::unique_ptr<PopupRequest> m_popupRequest;
    std::unique_ptr<tessiv::Vexa::Setup> m_setup;
    std::unique_ptr<ProgramList> m_programList;
    // Declared after the program list, so it goes first.
    std::unique_ptr<BankEncoder2> m_bankBrowser;
    uint16_t m_activeInstrumentSlot = 0;
    uint16_t m_activeEffectSlot = 0;
    // Without a readable product description the editor still has 16 instrument slots.
    uint16_t m_instrumentSlotCount = 16;
    uint16_t m_effectSlotCount = 0;
    std::unique_ptr<SlotState[]> m_instrumentSlots;
    std::unique_ptr<SlotState[]> m_effectSlots;

    // The texts last shown by the version and tuning labels: scala name, engine,
    // product and wrapper version, engine and product session version.
    std::array<std::string, 6> m_rememberedTexts;

    // Registrations beside the value bindings; equal keys keep their order.
    std::multimap<CViewContainer*, tessiv::Vexa::SlotListener*> m_instrumentSlotListeners;
    std::multimap<CViewContainer*, tessiv::Vexa::SlotListener*> m_effectSlotListeners;
    std::multimap<uint16_t, std::pair<tessiv::Vexa::KeysListener*, CViewContainer*>> m_keysListeners;
    std::multimap<CViewContainer*, tessiv::Vexa::OutputCountListener*> m_outputCountListeners;
    std::multimap<uint64_t, tessiv::Vexa::CustomDataClient*> m_customDataClients;
    std::multimap<CViewContainer*, tessiv::Vexa::CustomDataClient*> m_customDataOwners;
    // The key each block id was asked for, for the registry's description.
    std::map<uint64_t, std::string> m_customDataKeys;
    // Set while a modulator panel is built after the editor opened: the engine announced
    // its blocks at the open, so each new client is handed its block at once.
    bool m_handNewClientsTheirBlocks = false;
    bool m_modulationContextMenu = false;
    ModulationProperties m_modulationProperties;
    // The active instrument slot's last values of the parameters the acting rules read.
    std::map<uint16_t, float> m_actingValues;
    // Which of the active slot's descriptors stood at the top of their range in the last
    // block, by position; cleared when the descriptors or the lists are made again, so
    // that the next block hands every list its set.
    std::vector<uint8_t> m_atTop;
    struct ActingView {
        CView* view = nullptr;
        // Alternatives of (name, whether it must act).
        std::vector<std::vector<std::pair<std::string, bool>>> alternatives;
        CTextLabel* label = nullptr;
        std::string causeOf;
        std::string caption;
    };
    std::vector<ActingView> m_actingViews;
    std::map<std::string, GUIContainer*> m_guiContainers;
    std::map<std::string, KV01ExpandingViewsContainer*> m_expandingViews;
    // On/off buttons whose command switches a named view, by view name; the first stays.
    std::map<std::string, CControl*> m_visibilitySwitches;
    // Views that a preference shows, by its level, domain and key.
    std::multimap<std::tuple<int32_t, int32_t, std::string>, CView*> m_prefViews;
    std::vector<CDropListener*> m_namedDropListeners;
    // Modulator stacks in build order; their panels go with the session, the restored ones
    // are built at the next idle (a restore runs inside the engine's views pass).
    std::vector<KV01ModulatorsContainer*> m_modulatorContainers;
    std::map<size_t, std::vector<std::pair<std::string, std::string>>> m_pendingModulatorPanels;
    void restorePendingModulatorPanels();
    // ---- wave editors ----
    std::vector<KV01WaveEditor*> m_waveEditors;
    std::multimap<std::string, AssignmentMapTarget*> m_assignmentMapTargets;
    std::multimap<std::string, KV01WaveEditorPoolListener*> m_pendingPoolListeners;
    // ---- /wave editors ----
    // ---- assignment maps and targets ----
    // Every target built from the GUI file; owned here, since nothing else keeps them.
    std::vector<std::unique_ptr<KV01AssignmentMapTarget>> m_ownedAssignmentMapTargets;
    std::vector<KV01AssignmentMapContainer*> m_assignmentMaps;
    // Views under root (all views for null) leave the tables; with null the targets
    // are dropped from every registration and destroyed.
    void forgetAssignmentMapViews(const std::set<CView*>* views);
    // ---- end of assignment maps and targets ----
    // ---- browsers ----
    // A folder lister for a browser element whose "target" is given; null for other kinds.
    std::unique_ptr<BrowserDataSource> makeBrowserLister(const TiXmlElement& element, bool fillAtOnce);
    // Made on first use, from the products the description names for the database.
    tessiv::Vexa::PresetBrowserDataSource* sharedPresetSource();
    // Only once the browsers are gone: the listers, and with presets the shared source.
    void releaseBrowserSources(bool presets);
    std::vector<std::unique_ptr<BrowserDataSource>> m_browserSources;
    tessiv::Vexa::PresetBrowserDataSource* m_presetSource = nullptr;
    // The preset database's user synchronisations the menus were last filled after.
    uint64_t m_seenUserSyncs = 0;
    // Presets saved here whose outcome in the preset database is not known yet.
    std::vector<std::string> m_savesAwaitingDatabase;
    void followUserPresets();
    // ---- /browsers ----
    std::map<std::string, KV01ScrollViewPageController*> m_pageControllers;
    // A named controller that goes away takes its name's entry with it; controllers
    // still there when the editor goes stop telling it.
    struct PageControllerWatch : KV01ScrollViewPageControllerListener {
        ~PageControllerWatch() override;
        void watch(KV01ScrollViewPageController* controller);
        void pageControllerDeleted(KV01ScrollViewPageController* controller) override;
        XMLGUIEditor* editor = nullptr;
        std::vector<KV01ScrollViewPageController*> watched;
    } m_pageControllerWatch;
    std::map<std::string, CControl*> m_namedExpandButtons;
    // The configuration value last applied for each bound parameter.
    std::map<uint16_t, uint16_t> m_appliedConfigurationValues;
    // Program menus naming their program after one of its values: the menu, the value's
    // index, the program names by value.
    struct ProgramNameFollow {
        CControl* menu = nullptr;
        uint16_t index = 0;
        std::vector<std::string> names;
        // Programs that follow too, read under their own name at value 0.
        std::vector<std::string> ownPrograms;
        // The name it last gave the menu: the engine's blocks come at every idle, and a
        // menu renamed at each would repaint (and redraw an open popup) at each.
        std::string shown;
    };
    std::vector<ProgramNameFollow> m_programNameFollows;
    // The shared file menus (instrument, effect), one reference each, and their switches.
    std::array<COptionMenu1*, 2> m_fileMenus{};
    std::array<uint32_t, 2> m_fileMenuEntries{71, 71};
    // ---- modulation lists and links handle (ModulationWiring.cpp) ----
    // One set per "modulationLinksDataSources" property; controls keep pointers into
    // the set that was current when they were built, so every set lives until the
    // views are gone (close, skin rebuild, the editor's end).
    ModulationLinksDataSourceSets m_modulationLinksSets;
    // The modulation matrix (XMLGUIModulationLinksElement.cpp).
    void readModulationLinksColumn(const TiXmlElement& container, const StyleList& list, const TiXmlElement& element,
                                   KV01ModulationLinksColumn& column);
    // The links container's tab command: the frame's first tab view shows the index.
    struct LinksTabSelector : KV01TabSelector {
        explicit LinksTabSelector(XMLGUIEditor& editor) : editor(editor) {}
        void selectTab(const std::string&, std::uint32_t index) override { editor.selectTab(index); }
        XMLGUIEditor& editor;
    } m_linksTabSelector{*this};
    // The MIDI device menus fed by this editor (not owned), in the order of adding.
    std::vector<MIDIDeviceDataSourceListener*> m_midiDeviceListeners;
    std::atomic<uint32_t> m_factoryNotices{0};
    bool m_factoryListening = false;
    int64_t m_hostInputId = -1;
    std::string m_hostInputName;
};

// The factory the engine library registers: index 0 the product editor, 1 the generic one.
tessiv::Vexa::EditorView* createXMLEditor(const vktstring& path, tessiv::Vexa::ControllerListener** engineHolder,
                                          int32_t index, int32_t number, double zoom);
