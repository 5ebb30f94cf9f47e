// CPopupOverlay: the editor's in-window message box. Messages and yes/no questions
// wait in two queues and are shown one at a time on a panel that the frame makes
// modal: the text over the panel and "OK", or yes and no in the user's language,
// along its bottom edge. Answering shows the next message (messages before
// questions); when none is left the overlay closes and tells its listener.
#pragma once

#include "CControl.h"

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class CFontDesc;
class CTextButton;
class CTextLabel;
class CViewContainer;

class CPopupOverlay : public CControl, public CControlListener {
public:
    using Callback = std::function<void(bool yes)>;
    enum class Mode { Message, Question };

    CPopupOverlay(CControlListener* listener, CFrame* frame, std::int64_t tag, CBitmap* background, const CRect& size);
    ~CPopupOverlay() override;

    void draw(CDrawContext* context) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    bool hitTest(const CPoint& where, const CMouseButtons& buttons) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    // The buttons answer here.
    void valueChanged(CControl* control) override;

    // 0 and 1 English, 2 French, 3 Japanese; any other index English.
    void setLanguage(std::int32_t index) { language = index; }
    std::int32_t getLanguage() const { return language; }
    void setFont(CFontDesc* font);
    void setTextColor(const CColor& c) { textColor = c; }
    void setBackColor(const CColor& c) { backColor = c; }
    void setBorderColor(const CColor& c) { borderColor = c; }
    // 0 left, 1 centre, 2 right.
    void setTextAlignment(std::int32_t alignment) { textAlignment = alignment; }

    void pushMessage(const std::string& text);
    void pushQuestion(const std::string& text, Callback callback);

    // The words for yes and no of a language index.
    static std::pair<const char*, const char*> yesNoWords(std::int32_t language);

    bool isShowing() const { return textLabel != nullptr; }
    Mode getMode() const { return mode; }
    CViewContainer* getPanel() const { return panel; }
    CTextLabel* getTextLabel() const { return textLabel; }
    CTextButton* getOkOrYesButton() const { return okOrYesButton; }
    CTextButton* getNoButton() const { return noButton; }
    size_t waitingMessages() const { return messages.size(); }
    size_t waitingQuestions() const { return questions.size(); }

private:
    void show(Mode what);
    void advance();
    void hide();
    void dropButtons();
    CTextButton* makeButton(const CRect& r, const char* text);

    std::deque<std::string> messages;
    std::string currentMessage;
    std::deque<std::pair<std::string, Callback>> questions;
    std::string currentQuestion;
    Callback currentCallback;
    CViewContainer* panel = nullptr;
    CTextLabel* textLabel = nullptr;
    CTextLabel* stripLabel = nullptr;
    CTextButton* okOrYesButton = nullptr;
    CTextButton* noButton = nullptr;
    // Buttons taken off the panel while one of them may still be answering its
    // press; released at the next drawing or with the overlay.
    std::vector<CView*> retired;
    CFontDesc* font = nullptr;
    CColor textColor{255, 255, 255, 255};
    CColor backColor{0, 0, 0, 255};
    CColor borderColor{255, 255, 255, 0};
    std::int32_t textAlignment = 0;
    std::int32_t language = 1;
    Mode mode = Mode::Message;
    CFrame* overlayFrame;
    CTextButton* pressed = nullptr;
};
