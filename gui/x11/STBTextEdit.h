// STBTextEdit: the view in which a CTextEdit's text is edited, placed over the edit
// as a child of the frame. Cursor moves, selection, word moves, insert mode and
// undo come from stb_textedit working on code points; the text is handed back as
// UTF-8. The edit's initial selection is where editing starts. The mouse does not move
// the caret.
#pragma once

#include "CView.h"

#include <memory>
#include <string>

class CTextEdit;

class STBTextEdit : public CView {
public:
    explicit STBTextEdit(CTextEdit* edit);
    ~STBTextEdit() override;

    void draw(CDrawContext* context) override;
    CMouseResult onMouseDown(CPoint&, const CMouseButtons&) override { return kMouseEventNotImplemented; }
    CMouseResult onMouseUp(CPoint&, const CMouseButtons&) override { return kMouseEventNotImplemented; }
    CMouseResult onMouseMoved(CPoint&, const CMouseButtons&) override { return kMouseEventNotImplemented; }
    std::int32_t onKeyDown(CKeyCode& key) override;

    // The edited text as UTF-8.
    const std::string& text() const;

    // Positions in characters (code points).
    int cursor() const;
    int selectionStart() const;
    int selectionEnd() const;
    bool insertMode() const;
    // x of the caret in the view's parent coordinates.
    double caretX();
    // x before the character at position, in the same coordinates.
    double charX(int position);

    struct Editor;

private:
    std::unique_ptr<Editor> m_editor;
};
