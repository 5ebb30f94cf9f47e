// stb_textedit is compiled here, in this one file, over a string of code points.
// Key codes handed to it: bit 31 marks a virtual key (its number in the low bits),
// 0x40000000 Shift, 0x20000000 Control, 0x10000000 Alt; a code without bit 31 and
// without Control carries a character.
#include "STBTextEdit.h"

#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "CTextEdit.h"
#include "Utf8Text.h"

#include <algorithm>
#include <cstring>
#include <vector>

// These settings shape STB_TexteditState, so they precede the first include, which only declares.
// Editor needs that type as a member, and the callbacks need Editor, so the implementation comes
// with a second include further down.
#define STB_TEXTEDIT_CHARTYPE char32_t
#define STB_TEXTEDIT_POSITIONTYPE int
#define STB_TEXTEDIT_KEYTYPE unsigned int
#define STB_TEXTEDIT_UNDOSTATECOUNT 99
#define STB_TEXTEDIT_UNDOCHARCOUNT 999
#include <stb/stb_textedit.h>

namespace {
constexpr unsigned kVirtualKey = 0x80000000u;
constexpr unsigned kShiftBit = 0x40000000u;
constexpr unsigned kControlBit = 0x20000000u;
constexpr unsigned kAltBit = 0x10000000u;
} // namespace

// The string object that stb hands back to each callback below. chars is the text itself; widths
// and utf8 are derived from it.
struct STBTextEdit::Editor {
    CTextEdit* edit = nullptr;
    STBTextEdit* view = nullptr;
    std::u32string chars;
    // Width of each character with the spacing to the one before; empty after a change.
    std::vector<double> widths;
    STB_TexteditState state{};
    std::string utf8;

    // Each edit of chars must end here: text() and draw read utf8, and charWidth would otherwise
    // use widths of the old text.
    void changed()
    {
        widths.clear();
        utf8 = utf8::encode(chars);
        view->invalid();
    }
    double scale() const
    {
        CFrame* frame = view->getFrame();
        return frame ? frame->getScaleFactor() : 1.0;
    }
    double measure(std::u32string_view s) const
    {
        const std::string bytes = utf8::encode(s);
        const double w = edit->getFont()->getStringWidth(bytes.c_str(), scale());
        // Negative and NaN widths count as 0.
        return w > 0 ? w : 0.0;
    }
    void measureAll()
    {
        // changed() empties the list, so equal sizes mean the widths are current.
        if (widths.size() == chars.size())
            return;
        widths.assign(chars.size(), 0.0);
        for (std::size_t i = 0; i < chars.size(); ++i) {
            // A character's width is that of the pair less that of the one before, which takes in
            // kerning: with "AV" at 15 and "A" at 8, V gets 7. After a NUL it is measured alone,
            // since the pair would end at the NUL when passed as a C string.
            if (i == 0 || chars[i - 1] == 0)
                widths[i] = measure(std::u32string_view(&chars[i], 1));
            else
                widths[i] = measure(std::u32string_view(&chars[i - 1], 2)) - measure(std::u32string_view(&chars[i - 1], 1));
        }
    }
    double charWidth(int i)
    {
        measureAll();
        return i >= 0 && static_cast<std::size_t>(i) < widths.size() ? widths[static_cast<std::size_t>(i)] : 0.0;
    }
    void rowExtent(double& x0, double& x1)
    {
        measureAll();
        double total = 0;
        for (double w : widths)
            total += w;
        const double width = view->getViewSize().getWidth();
        // For a view 100 wide and a text of 40: left gives 0 to 40, right 60 to 100, centre 30 to
        // 70. A text wider than the view gets a negative x0 when right-aligned or centred.
        switch (edit->getHoriAlign()) {
        case 0:
            x0 = 0, x1 = total;
            break;
        case 2:
            x0 = width - total, x1 = width;
            break;
        default:
            x0 = width / 2 - total / 2, x1 = x0 + total;
            break;
        }
    }
};

namespace {

using Editor = STBTextEdit::Editor;

int stringLength(Editor* e) { return static_cast<int>(e->chars.size()); }

// The whole text is one row, whatever start index stb asks for.
void layoutRow(StbTexteditRow* row, Editor* e, int)
{
    double x0 = 0, x1 = 0;
    e->rowExtent(x0, x1);
    row->x0 = static_cast<float>(x0);
    row->x1 = static_cast<float>(x1);
    row->baseline_y_delta = 1.25f;
    row->ymin = 0.0f;
    row->ymax = static_cast<float>(e->edit->getFont()->getSize());
    row->num_chars = stringLength(e);
}

float charWidth(Editor* e, int lineStart, int i) { return static_cast<float>(e->charWidth(lineStart + i)); }

int keyToText(unsigned key)
{
    if (key & (kVirtualKey | kControlBit))
        return -1;
    // The mask takes off the Shift and Alt bits: 0x40000041 gives 'A'. -1 tells stb that the key
    // carries no text.
    const char32_t c = key & 0x0FFFFFFFu;
    return utf8::isInsertable(c) ? static_cast<int>(c) : -1;
}

void deleteChars(Editor* e, int at, int n)
{
    // Only the start needs a check; erase stops at the end of the text by itself.
    if (at < 0 || static_cast<std::size_t>(at) >= e->chars.size())
        return;
    e->chars.erase(static_cast<std::size_t>(at), static_cast<std::size_t>(n));
    e->changed();
}

int insertChars(Editor* e, int at, const char32_t* c, int n)
{
    // An index equal to the length appends. The 0 tells stb that nothing went in, so it neither
    // moves the cursor nor records an undo step.
    if (at < 0 || static_cast<std::size_t>(at) > e->chars.size())
        return 0;
    e->chars.insert(static_cast<std::size_t>(at), c, static_cast<std::size_t>(n));
    e->changed();
    return 1;
}

bool isSpace(char32_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }

} // namespace

#define STB_TEXTEDIT_STRING Editor
#define STB_TEXTEDIT_STRINGLEN(obj) stringLength(obj)
#define STB_TEXTEDIT_LAYOUTROW(r, obj, n) layoutRow(r, obj, n)
#define STB_TEXTEDIT_GETWIDTH(obj, n, i) charWidth(obj, n, i)
#define STB_TEXTEDIT_KEYTOTEXT(k) keyToText(k)
#define STB_TEXTEDIT_GETCHAR(obj, i) ((obj)->chars[static_cast<std::size_t>(i)])
#define STB_TEXTEDIT_NEWLINE U'\n'
#define STB_TEXTEDIT_DELETECHARS(obj, i, n) deleteChars(obj, i, n)
#define STB_TEXTEDIT_INSERTCHARS(obj, i, c, n) insertChars(obj, i, c, n)
#define STB_TEXTEDIT_IS_SPACE(ch) isSpace(ch)
// stb adds this bit to a movement key to extend the selection. The codes must equal what onKeyDown
// builds: Left is virtual key 11, so 0x8000000B, and 0xA000000B with Control.
#define STB_TEXTEDIT_K_SHIFT 0x40000000u
#define STB_TEXTEDIT_K_LEFT 0x8000000Bu
#define STB_TEXTEDIT_K_RIGHT 0x8000000Du
#define STB_TEXTEDIT_K_UP 0x8000000Cu
#define STB_TEXTEDIT_K_DOWN 0x8000000Eu
// Page keys do nothing in one line; codes no key produces.
#define STB_TEXTEDIT_K_PGUP 0x8FFFFFF0u
#define STB_TEXTEDIT_K_PGDOWN 0x8FFFFFF1u
#define STB_TEXTEDIT_K_LINESTART 0x8000000Au
#define STB_TEXTEDIT_K_LINEEND 0x80000009u
#define STB_TEXTEDIT_K_TEXTSTART 0xA000000Au
#define STB_TEXTEDIT_K_TEXTEND 0xA0000009u
#define STB_TEXTEDIT_K_DELETE 0x80000016u
#define STB_TEXTEDIT_K_BACKSPACE 0x80000001u
// Control and 'z' (0x7A). xkb delivers Ctrl+Z as 26, which shortcutLetter turns back into 'z';
// redo has the Shift bit as well.
#define STB_TEXTEDIT_K_UNDO 0x2000007Au
#define STB_TEXTEDIT_K_REDO 0x6000007Au
#define STB_TEXTEDIT_K_INSERT 0x80000015u
#define STB_TEXTEDIT_K_WORDLEFT 0xA000000Bu
#define STB_TEXTEDIT_K_WORDRIGHT 0xA000000Du
#define STB_TEXTEDIT_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_textedit.h>
#pragma GCC diagnostic pop

namespace {

// The edit's rectangle in frame coordinates: only the corner is converted, the size is kept.
CRect overEdit(CTextEdit* edit)
{
    CRect r = edit->getViewSize();
    CPoint topLeft = r.getTopLeft();
    edit->localToFrame(topLeft);
    return CRect(topLeft.x, topLeft.y, topLeft.x + r.getWidth(), topLeft.y + r.getHeight());
}

// Control turns letters into control characters (xkb's transformation) or capitals
// (with Shift); the shortcuts are matched on the small letter.
std::int64_t shortcutLetter(std::int64_t c)
{
    if (c >= 1 && c <= 26)
        return 'a' + c - 1;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 'a';
    return c;
}

} // namespace

STBTextEdit::STBTextEdit(CTextEdit* edit) : CView(overEdit(edit)), m_editor(std::make_unique<Editor>())
{
    setViewSize(m_size, true);
    m_editor->edit = edit;
    m_editor->view = this;
    // The 1 makes a single-line field. This clears the whole state, so the initial selection must
    // be set after it.
    stb_textedit_initialize_state(&m_editor->state, 1);
    m_editor->chars = utf8::decode(edit->getTextBuffer());
    // Keeps the edit's own bytes until the first change encodes the text anew.
    m_editor->utf8 = edit->getTextBuffer();
    // The edit's initial selection, in characters; an end past the text selects to its end.
    std::int32_t from = -1, to = -1;
    edit->getInitialSelection(from, to);
    if (from >= 0) {
        const int length = static_cast<int>(m_editor->chars.size());
        STB_TexteditState& st = m_editor->state;
        // In a text of 5 characters, 2 to 99 selects 2 to 5 with the caret at 5; a negative end
        // puts the caret at the start and selects nothing.
        st.select_start = std::min(static_cast<int>(from), length);
        st.select_end = to < 0 ? st.select_start : std::min(static_cast<int>(to), length);
        st.cursor = st.select_end;
    }
}

STBTextEdit::~STBTextEdit() = default;

const std::string& STBTextEdit::text() const { return m_editor->utf8; }
int STBTextEdit::cursor() const { return m_editor->state.cursor; }
int STBTextEdit::selectionStart() const { return m_editor->state.select_start; }
int STBTextEdit::selectionEnd() const { return m_editor->state.select_end; }
bool STBTextEdit::insertMode() const { return m_editor->state.insert_mode != 0; }

// Clipboard shortcuts are handled first; other keys are packed into one stb code. Each path
// returns 1, also for keys that change nothing.
std::int32_t STBTextEdit::onKeyDown(CKeyCode& key)
{
    Editor& e = *m_editor;
    const bool control = (key.modifier & 8) != 0;
    std::int64_t c = key.character;
    if (control && c != 0)
        c = shortcutLetter(c);
    if (c != 0 && control && (c == 'a' || c == 'c' || c == 'v' || c == 'x')) {
        // A selection extended to the left has its start after its end, so the two are put in
        // order.
        const int from = std::min(e.state.select_start, e.state.select_end);
        const int to = std::max(e.state.select_start, e.state.select_end);
        // Copy: true only once the selection is on the clipboard, so a cut never loses it.
        auto copy = [&] {
            if (from == to || !getFrame())
                return false;
            const std::string bytes =
                utf8::encode(std::u32string_view(e.chars).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
            return getFrame()->setClipboardText(bytes.c_str());
        };
        if (c == 'a') {
            // The caret stays where it was.
            e.state.select_start = 0;
            e.state.select_end = static_cast<int>(e.chars.size());
            invalid();
        } else if (c == 'c') {
            copy();
        } else if (c == 'v') {
            std::string pasted;
            if (getFrame() && getFrame()->getClipboardText(pasted)) {
                std::u32string chars = utf8::decode(pasted);
                std::erase_if(chars, [](char32_t ch) { return ch == U'\n' || ch == U'\r'; });
                // stb deletes the selection before it inserts, so a paste with nothing left in it
                // is skipped and the selection survives.
                if (!chars.empty())
                    stb_textedit_paste(&e, &e.state, chars.data(), static_cast<int>(chars.size()));
            }
        } else if (copy()) {
            stb_textedit_cut(&e, &e.state);
        }
        return 1;
    }
    unsigned code = 0;
    if (c != 0 && key.virt == 0) {
        // Keeps 28 bits, so a character cannot reach the flag bits above them.
        code = static_cast<unsigned>(c & 0x0FFFFFFF);
    } else {
        // Keys with neither a character nor a virtual number, and Tab (2), end here.
        if (key.virt == 0 || key.virt == 2)
            return 1;
        // Space arrives as virtual key 7 without a character and is typed as 32.
        code = key.virt == 7 ? 32u : (kVirtualKey | static_cast<unsigned>(key.virt));
    }
    if (control)
        code |= kControlBit;
    if (key.modifier & 2)
        code |= kAltBit;
    if (key.modifier & 1)
        code |= kShiftBit;
    // Compares the state's bytes to catch caret and selection moves that leave the text alone.
    // memcpy takes the padding too, so memcmp finds no false difference.
    STB_TexteditState before;
    std::memcpy(&before, &e.state, sizeof before);
    stb_textedit_key(&e, &e.state, code);
    if (std::memcmp(&before, &e.state, sizeof before) != 0)
        invalid();
    return 1;
}

double STBTextEdit::charX(int position)
{
    double x0 = 0, x1 = 0;
    m_editor->rowExtent(x0, x1);
    double x = m_size.left + x0;
    // Adds the widths before the position: widths 8, 7 and 9 from x 10 put position 2 at 25.
    // Positions past the end add 0.
    for (int i = 0; i < position; ++i)
        x += m_editor->charWidth(i);
    return x;
}

double STBTextEdit::caretX() { return charX(m_editor->state.cursor); }

void STBTextEdit::draw(CDrawContext* context)
{
    // Painted back to front: background, selection band, text, caret.
    CTextEdit* edit = m_editor->edit;
    context->setFillColor(edit->getBackColorForState());
    context->drawRect(m_size, 1);
    const CColor fontColor = edit->getFontColorForState();
    // The selection shows as a band of the text's colour behind it.
    const int from = std::min(m_editor->state.select_start, m_editor->state.select_end);
    const int to = std::max(m_editor->state.select_start, m_editor->state.select_end);
    if (from != to) {
        CColor band = fontColor;
        // About a third of the text's opacity, 255 giving 89, keeps the text readable on the band.
        band.alpha = static_cast<std::uint8_t>(fontColor.alpha * 0.35);
        context->setFillColor(band);
        context->drawRect(CRect(charX(from), m_size.top + 1, charX(to), m_size.bottom - 1), 1);
    }
    context->setFontColor(fontColor);
    context->setFont(edit->getFont(), 0, -1);
    context->drawTextInRect(m_editor->utf8.c_str(), m_size, edit->getHoriAlign(), false, 1);
    const double x = caretX();
    context->setFillColor(fontColor);
    context->drawRect(CRect(x - 0.5, m_size.top, x + 0.5, m_size.bottom), 1);
    setDirty(false);
}
