// KV01ModulatorsContainer: a vertically scrolling stack of modulator panels
// (KV01ModulatorContainer), each made from a template of the GUI description whose
// placeholders get the panel's target, offsets, value range and a run of fresh
// parameter numbers, then built by the editor into a step or curve editor.
//
// Children of the container: the scroll view (the panels live in its scrolled area,
// in rows from the top left), the draw shapes and the add-menu wrapper the builder
// adds, and the add menu itself (a faceless COptionMenu1 over the wrapper). A panel
// holds its toolbar shape (drawn first), its toolbar buttons and then its editing
// view, all in panel coordinates.
//
// Event order: the add menu's choice reaches valueChanged and adds a panel at once;
// a "delete" button's press only marks its panel, which goes at the start of the next
// drawRect (the pressed button is still reporting its click), with every registration
// the editor keeps for the views inside it; the removal handler hears the panel's kind
// and target index at the press, so that what the panel fed goes with it. The container sends
// nothing to the engine itself. User-interface thread only.
#pragma once

#include "CControl.h"
#include "CViewContainer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CBitmap;
class COptionMenu1;
class COptionMenu1Wrapper;
class CScrollView;
class GUIControlsMap;
class ModulatorXMLParser;

// One toolbar button of every panel; rect is relative to the toolbar's top-left corner.
struct KV01ModulatorButtonDescription {
    CRect rect;
    std::string role;
    // 0 two-state button, 1 momentary button, anything else no button.
    int32_t buttonType = 0;
    CBitmap* imageOff = nullptr;
    CBitmap* imageOn = nullptr;
};

// The XML of a panel's editing view with its placeholders ("$TARGET", "$X", "$Y",
// "$VMIN", "$VMAX", "$PARAM00" ...). The target's place in the add menu gives "$INDEX"
// (two digits from 00, for data targets), "$NUMBER" (from 1, for texts) and
// "$SLOTPARAM" (indexParamBase + indexParamStride × index, for a parameter of its own).
struct KV01ModulatorTemplate {
    std::string modulatorType;
    std::string text;
    std::string displayName;
    // How many "$PARAMnn" placeholders get numbers; a negative count refuses the template.
    int32_t numParams = 0;
    int32_t indexParamBase = 0;
    int32_t indexParamStride = 0;
};

struct KV01ModulatorsContainerSettings {
    CRect size;
    CFrame* frame = nullptr;
    CColor backgroundColor = kUnsetColor;
    CRect scrollViewRect;
    CRect scrollContainerRect;
    int32_t scrollbarSize = 8;
    CColor scrollbarColor{255, 255, 255, 255};
    CColor scrollbarBackgroundColor = kUnsetColor;
    CColor scrollbarFrameColor = kUnsetColor;
    double spacingX = 0;
    double spacingY = 0;
    // Only its width and height count: the size of every panel.
    CRect panelRect;
    double offsetX = 0;
    double offsetY = 0;
    // In panel coordinates.
    CRect toolbarRect;
    CColor toolbarBackgroundColor = kUnsetColor;
    CColor toolbarFrameColor = kUnsetColor;
    int32_t toolbarFrameWidth = 1;
    // The panel's title on its toolbar ("Step sequence 2").
    CColor toolbarTextColor = CColor{230, 230, 230, 255};
    double toolbarRoundedRectRatio = 0;
    std::vector<KV01ModulatorButtonDescription> buttons;
    // By modulator type, in byte order.
    std::map<std::string, KV01ModulatorTemplate> templates;
    // 0: one sub-menu per template; 1: one sub-menu per target; else an empty menu.
    int32_t menuOrder = 0;
    // The tag of the add menu and its sub-menus (a data id of category 7).
    int64_t menuTag = 0;
};

// One modulator panel.
class KV01ModulatorContainer : public CViewContainer {
public:
    KV01ModulatorContainer(const CRect& size, CFrame* frame, const std::string& kind, const std::string& target);

    bool isTypeOf(const char* className) const override;

    const std::string& getKind() const { return m_kind; }
    const std::string& getTarget() const { return m_target; }
    CView* getModulatorView() const { return m_modulatorView; }
    void setModulatorView(CView* view) { m_modulatorView = view; }
    // For the editor's tree file.
    std::string describe() const;

private:
    std::string m_kind;
    std::string m_target;
    CView* m_modulatorView = nullptr;
};

class KV01ModulatorsContainer : public CViewContainer, public CControlListener {
public:
    static constexpr uint32_t kFirstParameterNumber = 1800;
    // Parameter numbers are 16-bit: a panel whose run would pass this is not made.
    static constexpr uint32_t kLastParameterNumber = 65535;

    explicit KV01ModulatorsContainer(const KV01ModulatorsContainerSettings& settings);
    ~KV01ModulatorsContainer() override;

    void setModulatorXMLParser(ModulatorXMLParser* parser) { m_modulatorParser = parser; }
    void setGUIControlsMap(GUIControlsMap* map) { m_controlsMap = map; }
    // Told of each panel deleted by its button: its kind and its target's index (-1 for
    // a target without a place in the menu).
    void setRemovalHandler(std::function<void(const std::string& kind, int index)> handler)
    {
        m_removalHandler = std::move(handler);
    }
    // "addMenu" with a COptionMenu1Wrapper is the wrapper that shows the add menu;
    // other names are ignored.
    void setNamedControl(const std::string& name, CControl* control);
    // Fills the add menu from the templates; once, after the builder made the children.
    void buildAddMenu();
    // A panel of the template `kind` for `target`; nothing for an unknown kind, without
    // a parser, or when its parameter numbers would pass 65535 (logged).
    void addModulator(const std::string& kind, const std::string& target);
    // The panels as (kind, target) in layout order, for the session; restorePanels adds
    // those missing, so that a panel comes back once.
    std::vector<std::pair<std::string, std::string>> panelList() const;
    void restorePanels(const std::vector<std::pair<std::string, std::string>>& panels);

    // Every panel goes at the next draw, as by its button but without the removal handler.
    void removeAllPanels();

    // The add menu's choice and the "delete" buttons.
    void valueChanged(CControl* control) override;
    // Carries out the deletions asked for since the last draw first.
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    bool isTypeOf(const char* className) const override;

    CScrollView* getScrollView() const { return m_scrollView; }
    COptionMenu1* getAddMenu() const { return m_addMenu; }
    COptionMenu1Wrapper* getAddMenuControl() const { return m_addMenuControl; }
    const std::vector<KV01ModulatorContainer*>& getPanels() const { return m_panels; }
    std::size_t getPendingDeleteCount() const { return m_pendingDeletes.size(); }
    uint32_t getNextParameterNumber() const { return m_nextParameterNumber; }
    const CRect& getScrollContainerSize() const { return m_scrollContainerSize; }
    const std::map<std::string, KV01ModulatorTemplate>& getTemplates() const { return m_settings.templates; }
    const std::map<CControl*, std::string>& getControlRoles() const { return m_controlRoles; }
    // For the editor's tree file.
    std::string describe() const;

private:
    // Places the panel at (x, y) of the scrolled area, at the current scale and scroll offset.
    void placePanel(KV01ModulatorContainer* panel, double x, double y);
    // Moves (m_nextPanelX, m_nextPanelY) past a panel just placed.
    void advancePosition();
    void addToolbar(KV01ModulatorContainer* panel, const std::string& title);
    // addModulator unless a panel of that kind already edits the target.
    void addMissing(const std::string& kind, const std::string& target);
    void deletePending();
    void forgetRegistrations(CViewContainer* container);
    void relayout();

    KV01ModulatorsContainerSettings m_settings;
    CScrollView* m_scrollView = nullptr;
    std::vector<KV01ModulatorContainer*> m_panels;
    std::vector<KV01ModulatorContainer*> m_pendingDeletes;
    std::map<CControl*, std::string> m_controlRoles;
    COptionMenu1Wrapper* m_addMenuControl = nullptr;
    COptionMenu1* m_addMenu = nullptr;
    double m_nextPanelX = 0;
    double m_nextPanelY = 0;
    CRect m_scrollContainerSize;
    ModulatorXMLParser* m_modulatorParser = nullptr;
    GUIControlsMap* m_controlsMap = nullptr;
    std::function<void(const std::string&, int)> m_removalHandler;
    // Never wraps: numbers once given are not given again.
    uint32_t m_nextParameterNumber = kFirstParameterNumber;
};
