// CTextEditor: one line of text kept in an engine custom-data block (type 0x7E87): it
// shows the block's text ("default text" until a block arrives) and, when editable, a
// click opens a text field over it; when the field loses focus the text is written
// back into the block and the block's other clients are told.
#pragma once

#include "../editor/EditorListeners.h"
#include "CView.h"
#include "CustomData.h"

#include <string>

class CFontDesc;
class CTextEdit;

struct TextEditorSettings {
    CRect rect;
    // Offset from the view's top-left corner (left, top) and size (width, height).
    CRect textRect;
    CFontDesc* font = nullptr; // null: the toolkit's default font
    std::int32_t alignment = 0;
    CColor backColor{255, 255, 255, 0};
    CColor textColor{255, 255, 255, 0};
    CColor frameColor{255, 255, 255, 0};
    CColor hoverBackColor{255, 255, 255, 0};
    CColor hoverTextColor{255, 255, 255, 0};
    CColor hoverFrameColor{255, 255, 255, 0};
    CColor disabledTextColor{255, 255, 255, 255};
    CColor editBackColor{255, 255, 255, 0};
    CColor editTextColor{255, 255, 255, 0};
    CColor editFrameColor{255, 255, 255, 0};
    std::string defaultText = "empty";
    std::string target = "empty_target";
    bool editable = true;
    bool multiline = false;
};

class CTextEditor : public tessiv::Vexa::CustomDataClient, public tessiv::Vexa::SlotListener, public CView {
public:
    static constexpr std::int32_t kBlockType = 0x7E87;
    // The owner attribute of an open field: 'own '.
    static constexpr std::uint32_t kOwnerAttribute = 1870097952;

    explicit CTextEditor(const TextEditorSettings& settings);
    ~CTextEditor() override;

    const std::string& getCustomDataKey() const override { return m_key; }
    void onCustomData(const tessiv::Vexa::CustomDataKey& key, uint32_t kind, int32_t argument) override;
    void slotChanged(EditorSlotState* state) override;
    void draw(CDrawContext* context) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    void setScaleFactor(double factor) override;
    std::int32_t notify(CBaseObject* sender, CMessage message) override;
    bool isTypeOf(const char* className) const override;

    const std::string& getText() const { return m_text; }
    const TextEditorSettings& settings() const { return m_settings; }
    CTextEdit* getOpenField() const { return m_edit; }

private:
    TextEditorSettings m_settings;
    tessiv::Vexa::CustomData* m_block = nullptr; // the provider's, not owned
    CTextEdit* m_edit = nullptr;
    CFontDesc* m_font = nullptr;
    std::string m_key;
    CRect m_textRect; // offset and size at the current zoom
    std::string m_text;
    double m_charWidth = 1.0;
};
