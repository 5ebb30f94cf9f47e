// The generic editor: a window whose layout is a GUI description file. Every element
// becomes a toolkit view through the element builders; controls are bound to engine
// data by their data id (the control's tag), engine value blocks fan out to them and
// user changes go back to the engine. The host drives it: the editor registers its
// X11 descriptor and its paint, idle and dialog timers through the engine's commands.
#pragma once

#include "AEffGUIEditor.h"
#include "CControl.h"
#include "CFrameDroppable.h"
#include "DragDropSettings.h"
#include "DIDTable.h"
#include "EditorView.h"
#include "GUIFileGuard.h"
#include "KV01Buttons.h"
#include "KV01OptionButtons.h"
#include "KV01ColorChangeListener.h"
#include "KnobControl.h"
#include "KV01ViewContainerManager.h"

#include <TVK/Dialogs.h>
#include <TVK/Log.h>
#include <TVK/TimerRectifier.h>
#include <TVK/XMLText.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CViewContainer;
class CBitmap;
class CFontDesc;
class COptionMenu;
class CParamDisplay;
class CProgressBar;
class IPlatformFrame;
class TiXmlDocument;
class TiXmlElement;
class TiXmlNode;
class CKickButton;
class COptionMenu;
class CBaseObject;
class CDrawShape;
class COptionMenu2;
class CScrollView;
class CTabView;

struct StyleRecord {
    std::string name;
    std::map<std::string, std::string> attributes;
};
using StyleList = std::vector<StyleRecord>;

// Set while a popup menu runs modally: editors skip their idle meanwhile.
extern bool menuIdleSuspended;

// Host timer ids: paint, idle and the dialog poll.
constexpr int32_t kPaintTimer = 1998;
constexpr int32_t kIdleTimer = 1999;
constexpr int32_t kDialogTimer = 2000;

class XMLGUIEditorBase : public AEffGUIEditor,
                         public CControlListener,
                         public tessiv::Vexa::EditorView,
                         public DropListener,
                         public CBaseObject {
public:
    XMLGUIEditorBase(const std::string& path, tessiv::Vexa::ControllerListener** engineHolder, bool loadDocument);
    ~XMLGUIEditorBase() override;

    // EditorView
    bool hasDocument() const override { return guiDocument != nullptr; }
    int32_t width() const override { return rect.right - rect.left; }
    int32_t height() const override { return rect.bottom - rect.top; }
    void setZoomFactor(float zoom) override { zoomFactor = zoom; }
    bool open(void* parentWindow, int32_t* topOffset, bool embedded, int32_t flags) override;
    using AEffGUIEditor::open;
    void close() override;
    void idle() override;
    void doIdle() override;
    void drawAll() override { draw(); }
    void onFileDescriptor(int32_t descriptor) override;
    void onTimer(int32_t id) override;
    // "timer fired" runs the guarded idle (1); any other message is not ours (0).
    int32_t notify(CBaseObject* sender, CMessage message) override;
    void removeHostWatches() override;
    void detachEngine() override { engineHolder = nullptr; }

    // View
    void setParameters(uint64_t dataId, const float* values, int32_t count) override;
    void onEngineData(uint64_t dataId, const void* data, const void* extra) override;
    void showMessage(uint64_t dataId, const vktstring& title, const vktstring& text) override;
    // Hooks the product editor fills: the active slot changed; a control's message
    // (answers 0 here).
    virtual void onSlotChanged(DID did) { (void)did; }
    virtual int32_t onControlMessage(CBaseObject* sender, int32_t code, const DID* did, float value)
    {
        (void)sender, (void)code, (void)did, (void)value;
        return 0;
    }

    // CControlListener
    void valueChanged(CControl* control) override;
    float getPendingParameterValue(unsigned index) override { return getParameterValue(index); }
    // True while a block of engine values is being applied to the controls.
    bool isApplyingParameters() override { return parameterBlockReadable; }

    // DropListener
    void onFilesDropped(const std::set<std::string>& files, int32_t x, int32_t y, int32_t operation) override;
    void onURLDropped(const std::string& url, int32_t x, int32_t y, int32_t operation) override;
    void onTextDropped(const std::string&, int32_t, int32_t, int32_t) override {}

    // GUI state of the editor: nothing to restore or save here (both answer 1); the
    // product editor keeps its own. The engine reaches them through readState and
    // writeState, inside its views pass: they must not call back into the engine's views.
    virtual int32_t restoreState(const TiXmlElement* element) { (void)element; return 1; }
    virtual int32_t saveState(TiXmlNode* node, int32_t flags) { (void)node, (void)flags; return 1; }
    bool readState(const TiXmlElement* element) override;
    bool writeState(TiXmlElement* element, int32_t partial) override;
    // The engine's progress reports reach the editor's progress bar through this.
    bool hasProgressBar() const override { return hasBar.load(); }
    int32_t onProgress(uint32_t code, const void* first, const void* second, int32_t count) override;
    CProgressBar* getProgressBar() const { return progressBar; }

    // Each listener at most once, in registration order; not owned.
    bool addColorChangeListener(KV01ColorChangeListener* listener);
    bool removeColorChangeListener(KV01ColorChangeListener* listener);
    const std::vector<KV01ColorChangeListener*>& getColorChangeListeners() const { return colorChangeListeners; }

    // The file dialog, with the frame as its manager; the path when it answered at
    // once, else "" and the completion hears the answer from the dialog timer.
    virtual std::string askForFile(const std::string& title, const std::string& filter, bool openFile,
                                   const FileDialogCompletion& completion, const std::string& defaultPath = {});

    float getParameterValue(unsigned index) const;
    void registerControl(CViewContainer* owner, CControl* control, DID did);
    bool findControls(DID did, std::vector<CControl*>& out) const;
    void setControlsValue(DID did, float value);
    void setControlsValueDirect(DID did, float value);

    void createChildren(TiXmlElement* element, CViewContainer* container);
    // Every element of a GUI file is built through here: elements nested deeper than
    // kMaxElementDepth are left out (one "E:" line per build), so a hostile file cannot
    // run the stack out; past kMaxElements in one build none is (one "E:" line), so a
    // file of a million elements cannot hold the thread and the memory for minutes.
    CView* createView(TiXmlElement* element, CViewContainer* container);
    static constexpr int kMaxElementDepth = 200;
    // The shipped product builds about a thousand elements.
    static constexpr int kMaxElements = 20000;
    // Font files named by a GUI file: the largest fonts distributions ship (CJK
    // collections) stay well below this.
    static constexpr std::uint64_t kMaxFontFileBytes = 64u << 20;

    // Colours are "#" and eight hexadecimal digits RRGGBBAA, or a ColorMacro name;
    // false (colour unchanged) for an empty text or an unknown name.
    bool parseColor(const std::string& text, CColor& color) const;
    void collectStyles(const TiXmlElement& element, StyleList& out) const;
    // Element first, then the styles in order; empty counts as absent.
    const std::string* getStyledAttribute(const TiXmlElement& element, const StyleList& styles, const char* name) const;
    // The typed readers answer 0 (read), 1 (absent) or 2 (present, not a number of
    // the type: the element's own value, even an empty one, never falls through to
    // the styles); on 1 and 2 the value keeps the caller's default.
    int getStyledIntAttribute(const TiXmlElement& element, const StyleList& styles, const char* name, int& out) const;
    int getStyledDoubleAttribute(const TiXmlElement& element, const StyleList& styles, const char* name,
                                 double& out) const;
    int getStyledFloatAttribute(const TiXmlElement& element, const StyleList& styles, const char* name,
                                float& out) const;
    int getStyledUnsignedAttribute(const TiXmlElement& element, const StyleList& styles, const char* name,
                                   uint32_t& out) const;
    int getStyledShortAttribute(const TiXmlElement& element, const StyleList& styles, const char* name,
                                int16_t& out) const;
    int getStyledUShortAttribute(const TiXmlElement& element, const StyleList& styles, const char* name,
                                 uint16_t& out) const;
    int getStyledSizeAttribute(const TiXmlElement& element, const StyleList& styles, const char* name,
                               uint64_t& out) const;
    int getStyledFlagAttribute(const TiXmlElement& element, const StyleList& styles, const char* name,
                               uint8_t& out) const;

    // Shared control attributes: "transparent", "inverse", "vmin"/"vmax", "vdefault".
    void applyTransparency(CControl* control, const TiXmlElement& element) const;
    void applyStyledTransparency(CControl* control, const TiXmlElement& element, const StyleList& styles) const;
    void applyInverse(CControl* control, const TiXmlElement& element) const;
    // Element only; a bound is set only when given and other than the control's usual one.
    void applyRange(CControl* control, const TiXmlElement& element) const;
    void applyDefaultValue(CControl* control, const TiXmlElement& element) const;
    void applyStyledDefaultValue(CControl* control, const TiXmlElement& element, const StyleList& styles) const;

    // Rectangles from "x", "y", "w", "h" (or prefix + "_x" ...), the build origin
    // added unless absoluteCoordinates is set.
    CRect readRect(const TiXmlElement& element, const StyleList& styles, const char* prefix = nullptr) const;
    CRect readRectPlain(const TiXmlElement& element, const char* prefix = nullptr) const;
    // A sub-rectangle relative to its control: read with the origin left out.
    CRect readRelativeRect(const TiXmlElement& element, const StyleList& styles, const char* prefix);
    // "useImageSize" 1 (prefix + "_useImageSize"): the bitmap's logical size, its height
    // shared by "frames".
    void applyImageSize(const TiXmlElement& element, CRect& r, CBitmap* bitmap, const char* prefix = nullptr) const;
    void applyStyledImageSize(const TiXmlElement& element, const StyleList& styles, CRect& r, CBitmap* bitmap,
                              const char* prefix = nullptr) const;

    // Fonts: a defined alias, else a size word, else the default (size 11). The editor
    // keeps the fonts of Font elements; the answer is not the caller's to release.
    CFontDesc* getFont(const std::string& alias, const std::string& sizeWord) const;
    CFontDesc* getElementFont(const TiXmlElement& element, const char* prefix = nullptr) const;
    CFontDesc* getStyledFont(const TiXmlElement& element, const StyleList& styles, const char* prefix = nullptr) const;
    void setMenuFont(COptionMenu* menu, const TiXmlElement& element) const;
    void setStyledDisplayFont(CParamDisplay* display, const TiXmlElement& element, const StyleList& styles) const;
    // The "Font" element: registers its files and defines its alias.
    void readFont(const TiXmlElement& element);
    // guiFolder + name when that file exists, else fallbackFolder + name.
    std::string resolveResourcePath(const std::string& name) const;

    void applyDisplayColors(CParamDisplay* display, const TiXmlElement& element) const;
    void applyStyledDisplayColors(CParamDisplay* display, const TiXmlElement& element, const StyleList& styles) const;
    void applyAlignment(CParamDisplay* display, const TiXmlElement& element) const;
    void applyStyledAlignment(CParamDisplay* display, const TiXmlElement& element, const StyleList& styles) const;
    // "left" 0, "center" 1, "right" 2; anything else leaves `out`.
    void readAlignment(const TiXmlElement& element, int& out, const char* prefix = nullptr) const;
    void readStyledAlignment(const TiXmlElement& element, const StyleList& styles, int& out,
                             const char* prefix = nullptr) const;
    void readDragDropAttributes(const TiXmlElement& element, DragDropSettings& settings) const;

    // A bitmap from the GUI folder (then the fallback folder), through the shared
    // cache; "@2x" variants at zoom 2. The editor keeps the reference.
    CBitmap* loadBitmap(const std::string& name, double luminance = 0);
    int bitmapReferenceCount(const std::string& path, double luminance = 0) const;

    CFrame* getEditorFrame() const { return frame; }
    bool getDrawingBoundaries() const { return drawingBoundaries; }
    const CColor& getDrawingBoundariesColor() const { return drawingBoundariesColor; }
    const std::string& getModulatedParamSource() const { return modulatedParamSource; }
    bool getDroppedFilesHandling() const { return droppedFilesHandling; }
    const CColor& getScrollbarColor() const { return colorScrollbar; }
    const CColor& getScrollbarBackgroundColor() const { return colorScrollbarBackground; }
    const CColor& getScrollbarFrameColor() const { return colorScrollbarFrame; }
    const std::map<std::string, CFontDesc*>& getFontAliases() const { return fontAliases; }
    size_t getRetiredFontCount() const { return retiredFonts.size(); }
    const std::map<std::string, std::string>& getMacroTexts() const { return macroTexts; }
    const std::string& getGuiFolder() const { return guiFolder; }
    const KV01ViewContainerManager& getViewContainerManager() const { return viewContainerManager; }
    // The GUI files being built now: builders of other files' views enter theirs.
    GUIFileGuard& getGUIFileGuard() { return guiFileGuard; }
    double getHighlightLuminance() const { return highlightLuminance; }
    int32_t getIdleInterval() const { return idleInterval; }
    const CVSTGUITimer* getIdleTimer() const { return idleTimer.get(); }

    // Where controls send coded messages (notifyCode); they reach onControlMessage.
    CBaseObject* getMessageReceiver() { return &messageReceiver; }

    // Tests hand the frame an off-screen window instead of an X11 child.
    std::function<std::unique_ptr<IPlatformFrame>(const CRect&)> platformFactory;

protected:
    tessiv::Vexa::Model* engine() const;
    // The engine's answer; false also without an engine.
    bool sendCommand(DID did, const std::string& text, const std::string& argument, int64_t number);
    void controlBeginEdit(CControl* control) override;
    void controlEndEdit(CControl* control) override;
    // Category 9 index 0: a command control; "load…"/"save…" commands ask for a file first.
    virtual void handleCommandControl(CControl* control);
    // The binding as the engine hears of it; the product editor names the active slot.
    virtual DID engineBinding(DID did) const { return did; }
    // The text of a user label (StaticText "user_labelN"); the product editor fills it.
    virtual void getSlotItemText(DID did, int key, std::string& text) { (void)did, (void)key, (void)text; }
    bool loadDocumentFile(const std::string& path);
    // Empties every table that points into the built views; the views stay.
    virtual void forgetBuiltViews();
    void readDefaultColors(TiXmlElement& root, double& idleRate);
    // The frame's background: here the root's "image", which must load.
    virtual bool chooseBackground(TiXmlElement& root, CBitmap*& bitmap, CColor& colour);
    // The size the frame is built with: the editor's.
    virtual CRect frameRect() const { return CRect(rect.left, rect.top, rect.right, rect.bottom); }
    // The stock dispatcher behind createView; the product editor handles its own names first.
    virtual CView* buildView(TiXmlElement* element, CViewContainer* container);
    using StockBuilder = CView* (XMLGUIEditorBase::*)(CViewContainer*, TiXmlElement&);
    // The stock builder of an element name, or null. A function of its own, never
    // inlined: the table's initialiser would take room in every nesting level's frame.
    [[gnu::noinline]] static StockBuilder stockBuilder(const std::string& name);
    // The root's "w" or "h": false when absent. A number (an optional "px" after it)
    // outside 1..16384 is brought into it, and a text that is no number is left out
    // (false), each with an "E:" line naming the file.
    bool readRootSize(const TiXmlElement& root, const char* name, int16_t& out) const;
    // Where the host watches and timers are registered; the product names its active slot.
    virtual DID hostWatchBinding() const;
    // The first word of the open log line.
    virtual const char* openLogName() const { return "XMLGUIEditorBase::open"; }
    // Whether the frame hands dropped files to the listener: never here.
    virtual bool forwardsFileDrops() const { return false; }
    void addHostWatches();
    bool idleRefused();
    // With TESSIV_GUI_TREE_FILE set, the view tree goes to that file after open and each
    // idle that follows a change of any view (and every 256 idles); a test aid,
    // compiled only into builds with tests.
    void writeTreeFile(bool always = true) const;
    // The drawn texts of the frame to the tree file's name + ".texts" (test builds).
    void writeTextFile() const;
    // What the product adds to a view's tree line (a GUI container's file).
    virtual void describeTreeView(CView* view, std::ostream& out) const { (void)view, (void)out; }
    DID parseTarget(const TiXmlElement& element) const;

    CBitmap* loadStyledBitmap(const TiXmlElement& element, const StyleList& styles, const char* name);
    // The loop indicators' handle bitmaps (the right one defaults to the left) and their
    // alignments, as the curve and step editors' settings both carry them.
    template <class Settings>
    void readLoopIndicatorHandles(const TiXmlElement& element, const StyleList& styles, Settings& s)
    {
        s.loopIndicatorHandleLeft = loadStyledBitmap(element, styles, "loopIndicatorHandleLeft");
        s.loopIndicatorHandleRight = loadStyledBitmap(element, styles, "loopIndicatorHandleRight");
        if (!s.loopIndicatorHandleRight)
            s.loopIndicatorHandleRight = s.loopIndicatorHandleLeft;
        int alignment = s.loopIndicatorHandleLeftAlignment;
        readStyledAlignment(element, styles, alignment, "loopIndicatorHandleLeft_");
        s.loopIndicatorHandleLeftAlignment = alignment;
        alignment = s.loopIndicatorHandleRightAlignment;
        readStyledAlignment(element, styles, alignment, "loopIndicatorHandleRight_");
        s.loopIndicatorHandleRightAlignment = alignment;
    }
    // Adds to the parent (which takes its own reference beside the creator's) and
    // registers under did when "addControl" is 1 (the default).
    CControl* addControl(CViewContainer* parent, CControl* control, DID did, const TiXmlElement* element = nullptr);
    CColor textColor(const TiXmlElement& element, const StyleList& styles) const;
    // The styled display colours, then transparency, then alignment.
    void applyDisplaySettings(CParamDisplay* display, const TiXmlElement& element, const StyleList& styles) const;
    // The pressed/released pair and its hover copies at highlightLuminance.
    bool loadKickBitmaps(CKickButton* button, const TiXmlElement& element);
    CView* finishKickButton(CViewContainer* parent, TiXmlElement& element, CKickButton* button, DID did);
    virtual CView* createOnOffButton(CViewContainer* parent, TiXmlElement& element);
    virtual CView* createButton(CViewContainer* parent, TiXmlElement& element);
    virtual CView* createHoldButton(CViewContainer* parent, TiXmlElement& element);
    virtual CView* createCommandButton(CViewContainer* parent, TiXmlElement& element);
    virtual CView* createLabel(CViewContainer* parent, TiXmlElement& element);
    virtual CView* createDragLabel(CViewContainer* parent, TiXmlElement& element);
    virtual CView* createNumericTextBox(CViewContainer* parent, TiXmlElement& element);
    virtual CView* createStaticText(CViewContainer* parent, TiXmlElement& element);
    virtual CView* createStaticImage(CViewContainer* parent, TiXmlElement& element);
    virtual CView* createSlider(CViewContainer* parent, TiXmlElement& element);
    virtual CView* createKnob(CViewContainer* parent, TiXmlElement& element);
    virtual CView* createSpecialDigitKnob(CViewContainer* parent, TiXmlElement& element);
    virtual CView* createOscilloscope(CViewContainer* parent, TiXmlElement& element);
    // The keyswitch menu, read from the element alone.
    virtual CView* createKSMenu(CViewContainer* parent, TiXmlElement& element);
    virtual CView* createImageHolder(CViewContainer* parent, TiXmlElement& element);
    virtual CView* createProgressBar(CViewContainer* parent, TiXmlElement& element);
    virtual CView* createTextBox(CViewContainer* parent, TiXmlElement& element);
    // Product elements: a text button and a note button (neither registered), a range label.
    CView* createTextButton(CViewContainer* parent, TiXmlElement& element);
    CView* createMIDINoteButton(CViewContainer* parent, TiXmlElement& element);
    CView* createDisplayStringOption(CViewContainer* parent, TiXmlElement& element);
    virtual CView* createOptionMenu(CViewContainer* parent, TiXmlElement& element);
    virtual CView* createDynMaxMenu(CViewContainer* parent, TiXmlElement& element);
    // Added to the parent, or to the frame when the parent is none.
    virtual CView* createTabView(CFrame* frame, TiXmlElement& element, CViewContainer* parent);
    virtual void createTabPane(CTabView* tabView, TiXmlElement& element);
    virtual CView* createScrollView(CViewContainer* parent, TiXmlElement& element);
    // The parent owns the shape; it is drawn before the parent's children.
    virtual CDrawShape* createShape(CViewContainer* parent, TiXmlElement& element);
    static bool isShapeElement(const std::string& name);
    // "KV01Knob" and "KV03Knob": a knob registered unless "addControl" is 0.
    virtual CView* createKV01Knob(CViewContainer* parent, TiXmlElement& element);
    virtual CView* createKV03Knob(CViewContainer* parent, TiXmlElement& element);
    // The drawn KV01 buttons: the push and close buttons always registered, the
    // transport and modulation-source buttons unless "addControl" is 0.
    virtual CView* createKV01Button(CViewContainer* parent, TiXmlElement& element);
    virtual CView* createKV01TransportButton(CViewContainer* parent, TiXmlElement& element);
    virtual CView* createKV01CloseButton(CViewContainer* parent, TiXmlElement& element);
    virtual CView* createKV01ModSourceTextButton(CViewContainer* parent, TiXmlElement& element);
    // Radio group and multi-state button from "OptionItem" children, always registered.
    virtual CView* createKV01RadioButtons(CViewContainer* parent, TiXmlElement& element);
    virtual CView* createKV01MultiStateButton(CViewContainer* parent, TiXmlElement& element);
    // The "OptionItem" children of an element, in document order.
    void readRadioItems(const TiXmlElement& element, std::vector<OptionEntry>& items);
    void readCheckItems(const TiXmlElement& element, std::vector<CheckEntry>& items);
    void readOptionButtonsSettings(const TiXmlElement& element, const StyleList& styles,
                                   KV01OptionButtonsSettings& settings);
    // What both KV01 text buttons read.
    void readTextButtonSettings(const TiXmlElement& element, const StyleList& styles,
                                KV01TextButtonSettings& settings);
    // "command", "data0", "data1"; the binding, the command binding for a command without a target.
    DID readCommandGroup(const TiXmlElement& element, const StyleList& styles, CCommandControl& out) const;
    // A colour attribute; false (out unchanged) when absent or not a colour.
    bool readColorAttribute(const TiXmlElement& element, const StyleList& styles, const char* name,
                            CColor& out) const;
    // A switch: with `positive` any number above 0 turns it on, else only 1 does; absent
    // or unreadable keeps it.
    void readStyledFlag(const TiXmlElement& element, const StyleList& styles, const char* name, bool& out,
                        bool positive) const;
    // "KV01Slider" and "KV03Slider": a vertical slider registered unless "addControl" is 0.
    virtual CView* createKV01Slider(CViewContainer* parent, TiXmlElement& element);
    virtual CView* createKV03Slider(CViewContainer* parent, TiXmlElement& element);
    // A colour lightened by the highlight luminance (itself when that is 0).
    CColor highlighted(CColor color) const;
    // A knob colour, its highlight copy and its "_disabled" variant.
    void readKnobColor(const TiXmlElement& element, const StyleList& styles, const char* name, CColor& plain,
                       CColor& hover, CColor& disabled) const;
    // "OptionItem" children (and, with macros, "XMLMacroTextUse" lists through the cache).
    void readKnobOptionItems(const TiXmlElement& element, KnobCommonSettings& settings, bool macros);
    // "mouseIncrementAuto", "mouseIncrement" and, given a table, "mouseIncrements".
    void readKnobIncrement(const TiXmlElement& element, const StyleList& styles, KnobCommonSettings& settings,
                           std::map<double, double>* table) const;
    void readKnobTextEdit(const TiXmlElement& element, const StyleList& styles, KnobCommonSettings& settings,
                          CFontDesc* valueFont) const;
    void logRefusedKnobFormat(const KnobCommonSettings& settings) const;
    // Modulation editing for a new knob: nothing in the generic editor.
    virtual void hookUpKnobModulation(KV01ModulationTargetControl* target) { (void)target; }
    // A modulation-source button with a source name: nothing in the generic editor.
    virtual void hookUpSourceModulation(KV01ModulationSourceControl* source) { (void)source; }
    // XMLMacroText: the element's text under its "name"; the first definition stays.
    void readMacroText(const TiXmlElement& element);

public:
    // Whether each named expandable panel is shown, in name order; names the map
    // already holds keep their value.
    void getExpandedViews(std::map<std::string, bool>& shown) const override;

protected:
    void readStyle(const TiXmlElement& element);
    void readStyleMacro(const TiXmlElement& element);
    void readColorMacro(const TiXmlElement& element);
    void loadStyles(const TiXmlElement& element);
    CRect rectFrom(const TiXmlElement& element, const StyleList& styles, const char* prefix, bool withOrigin) const;

    std::map<std::string, StyleRecord> styles;
    std::map<std::string, std::string> styleMacros;
    std::map<std::string, std::string> macroTexts;
    std::map<std::string, CColor> namedColors;
    std::string fallbackFolder;
    std::string guiFolder;
    int32_t originX = 0;
    int32_t originY = 0;
    int32_t targetOffset = 0;
    // The no-origin flag: rectangles are read without originX/originY.
    bool absoluteCoordinates = false;
    DIDTable didTable;
    std::multimap<DID, CControl*> controlsByDID;
    std::multimap<CViewContainer*, CControl*> controlsByOwner;
    // KV03 knobs that show another parameter's live value as their modulation.
    std::multimap<DID, CControl*> modParamDisplays;
    // Option items of "XMLMacroTextUse" lists, parsed once per macro name.
    std::map<std::string, std::vector<KnobOptionItem>> knobOptionLists;
    // Option menus whose entries are a parameter's value names, filled by the first
    // parameter descriptors that arrive after they were built.
    std::multimap<DID, COptionMenu*> pendingValueNameMenus;
    // Root "modulatedParamSource": the key of the live modulation block.
    std::string modulatedParamSource;
    bool drawingBoundaries = false;
    CColor drawingBoundariesColor{255, 0, 0, 255};
    // Option menus filled from engine data, by keyword.
    std::map<std::string, COptionMenu2*> dynamicDataMenus;
    std::vector<COptionMenu2*> zoomMenus;
    // Scroll views by "name"; the first of a name keeps the entry.
    std::map<std::string, CScrollView*> namedScrollViews;
    // Named panels that can be shown or hidden, filled by the product's view containers.
    std::map<std::string, CView*> expandableViews;
    CColor colorText{0, 0, 0, 255};
    CColor colorBack{255, 255, 255, 255};
    CColor colorBorder{127, 127, 127, 255};
    CColor colorScrollbar{127, 127, 127, 255};
    CColor colorScrollbarBackground{255, 255, 255, 200};
    CColor colorScrollbarFrame{0, 0, 0, 255};
    std::map<std::string, CFontDesc*> fontAliases;
    // Fonts a later Font element replaced: views may still draw with them.
    std::vector<CFontDesc*> retiredFonts;
    std::unique_ptr<tessiv::TimerRectifier> idleRectifier;
    bool droppedFilesHandling = false;
    std::unique_ptr<TiXmlDocument> guiDocument;
    // The file guiDocument was read from.
    std::string documentPath;
    // Its text, counted into every build of its views.
    std::size_t documentBytes = 0;
    GUIFileGuard guiFileGuard;
    tessiv::Vexa::ControllerListener** engineHolder = nullptr;
    void* parentWindow = nullptr;
    double zoomFactor = 1.0;
    double highlightLuminance = 0;
    const float* parameterBlock = nullptr;
    int32_t parameterCount = 0;
    bool parameterBlockReadable = false;
    int32_t idleInterval = 16;
    // The view change count the tree file was last written at, and the idles since.
    mutable uint64_t treeChangeCount = 0;
    mutable uint64_t textsGeneration = 0;
    mutable int32_t idlesSinceTree = 0;
    // The bitmaps this editor took from the cache, by (path, luminance), with the
    // number of references taken; all given back at once.
    struct BitmapUse {
        CBitmap* bitmap = nullptr;
        uint64_t count = 0;
    };
    using BitmapUses = std::map<std::pair<std::string, double>, BitmapUse>;
    BitmapUses bitmapReferences;
    static void giveBackBitmaps(const BitmapUses& uses);
    // SVG renderings at the zoom that this editor asked of cached bitmaps.
    std::vector<std::pair<CBitmap*, double>> scaledVariants;
    // Every bitmap this editor took from the cache, once each.
    std::set<CBitmap*> loadedBitmaps;
    // The renderings of every loaded bitmap move from zoom old to zoom ratio.
    void rescaleBitmaps(double old, double ratio);
    CProgressBar* progressBar = nullptr;
    // Progress reported from any thread, applied to the bar by idle.
    static constexpr uint32_t kProgressStarted = 1, kProgressMoved = 2, kProgressFinished = 4;
    std::atomic<int32_t> progressMaximum{0}, progressDone{0};
    std::atomic<uint32_t> progressEvents{0};
    std::atomic<bool> hasBar{false};
    void applyProgress();
    std::vector<KV01ColorChangeListener*> colorChangeListeners;
    KV01ViewContainerManager viewContainerManager;
    int watchedDescriptor = -1;
    bool timersRegistered = false;
    // The idle timer open makes; the host's idle timer ticks reach idle through it.
    std::unique_ptr<CVSTGUITimer> idleTimer;
    // Elements being built inside each other and in all, and whether a limit was logged.
    int elementDepth = 0;
    bool depthReported = false;
    int elementsBuilt = 0;
    bool countReported = false;
    // The file guard's build the counts belong to.
    std::size_t countedBuild = 0;
    // Starts the limits of one build of a description's views.
    void beginBuild()
    {
        depthReported = countReported = false;
        elementsBuilt = 0;
    }

private:
    // What controls send coded messages to.
    class MessageReceiver : public CBaseObject {
    public:
        explicit MessageReceiver(XMLGUIEditorBase& e) : editor(e) {}
        int32_t notifyCode(CBaseObject* sender, int32_t code, void* data, float value) override;

    private:
        XMLGUIEditorBase& editor;
    };
    MessageReceiver messageReceiver{*this};
};

// What one editor file may cost before anything is built from it. A label lays its
// text out at about 100 bytes a byte, so values stay short and a file's text within
// 1 MB (the shipped files take a few tens of kB); the views are also bounded per
// build (kMaxElements).
inline constexpr tessiv::XMLBounds kEditorXMLBounds{.depth = tessiv::kMaxXMLDepth,
                                                    .elements = 50000,
                                                    .otherNodes = 50000,
                                                    .attributes = 200000,
                                                    .elementAttributes = 128,
                                                    .valueBytes = 16u << 10,
                                                    .textBytes = 64u << 10,
                                                    .bytes = 1u << 20};

// The generic editor's file loader: a regular file of at most kEditorXMLBounds'
// bytes, read without blocking on FIFOs or devices; false otherwise.
bool readRegularFile(const std::string& path, std::string& contents);
