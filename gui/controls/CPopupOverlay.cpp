#include "CPopupOverlay.h"

#include "CFontDesc.h"
#include "CFrame.h"
#include "CommandButtons.h"
#include "CTextLabel.h"
#include "CViewContainer.h"

#include <TVK/Dialogs.h>
#include <TVK/Log.h>

#include <cstring>

std::pair<const char*, const char*> CPopupOverlay::yesNoWords(std::int32_t index)
{
    switch (index) {
    case 2:
        return {"Oui", "Non"};
    case 3:
        return {"はい", "いいえ"};
    default:
        return {"Yes", "No"};
    }
}

CPopupOverlay::CPopupOverlay(CControlListener* l, CFrame* frame, std::int64_t t, CBitmap* background, const CRect& size)
    : CControl(size, l, t, background), font(kContextFont), overlayFrame(frame)
{
    font->addReference();
    panel = new CViewContainer(size, frame, background);
    panel->setTransparency(true);
    setVisible(false);
}

CPopupOverlay::~CPopupOverlay()
{
    if (overlayFrame && overlayFrame->getModalView() == panel)
        overlayFrame->setModalView(nullptr);
    panel->removeAll();
    panel->dropReference();
    for (CView* v : retired)
        v->dropReference();
    font->dropReference();
}

bool CPopupOverlay::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CPopupOverlay") == 0 || CControl::isTypeOf(className);
}

void CPopupOverlay::setFont(CFontDesc* f)
{
    if (!f)
        return;
    f->addReference();
    font->dropReference();
    font = f;
}

void CPopupOverlay::setScaleFactor(double factor)
{
    CControl::setScaleFactor(factor);
    panel->setScaleFactor(factor);
}

void CPopupOverlay::draw(CDrawContext* context)
{
    for (CView* v : retired)
        v->dropReference();
    retired.clear();
    panel->draw(context);
    setDirty(false);
    panel->setDirty(false);
}

bool CPopupOverlay::hitTest(const CPoint& where, const CMouseButtons& buttons)
{
    pressed = nullptr;
    const CPoint local = where - panel->getViewSize().getTopLeft();
    for (CTextButton* b : {okOrYesButton, noButton})
        if (b && b->hitTest(local, buttons)) {
            pressed = b;
            return true;
        }
    return false;
}

CMouseResult CPopupOverlay::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    if (!pressed)
        return kMouseEventNotHandled;
    CPoint local = where - panel->getViewSize().getTopLeft();
    return pressed->onMouseDown(local, buttons);
}

CTextButton* CPopupOverlay::makeButton(const CRect& r, const char* text)
{
    auto* b = new CTextButton(r, this, 0, text, nullptr, kNoFrame, false);
    b->setFont(font);
    b->setFontColor(textColor);
    b->setBackColor(backColor);
    b->setFrameColor(borderColor);
    b->setSelectedFontColor(textColor);
    b->setSelectedBackColor(backColor);
    b->setSelectedFrameColor(borderColor);
    panel->addView(b);
    b->setScaleFactor(getScaleFactor());
    return b;
}

void CPopupOverlay::dropButtons()
{
    for (CTextButton** b : {&okOrYesButton, &noButton})
        if (*b) {
            panel->removeView(*b, false);
            retired.push_back(*b);
            *b = nullptr;
        }
    if (stripLabel) {
        panel->removeView(stripLabel, true);
        stripLabel = nullptr;
    }
    pressed = nullptr;
}

void CPopupOverlay::show(Mode what)
{
    mode = what;
    const CRect r = getViewSize().scaled(getScaleFactor() > 0 ? 1.0 / getScaleFactor() : 1.0);
    if (!textLabel) {
        textLabel = new CTextLabel(CRect(r.left, r.top, r.right, r.bottom - 80), "", nullptr, 0xC000);
        textLabel->setHoriAlign(textAlignment);
        textLabel->setFont(font);
        textLabel->setFontColor(textColor);
        textLabel->setBackColor(backColor);
        textLabel->setFrameColor(borderColor);
        textLabel->setTextRect(CRect(r.left + 50, r.top + 50, r.right, r.bottom - 80));
        panel->addView(textLabel);
        textLabel->setScaleFactor(getScaleFactor());
    }
    dropButtons();
    const double stripRight = what == Mode::Message ? r.right - 80 : r.right - 150;
    stripLabel = new CTextLabel(CRect(0, r.bottom - 80, stripRight, r.bottom), "", nullptr, kNoFrame);
    stripLabel->setBackColor(backColor);
    stripLabel->setFrameColor(borderColor);
    panel->addView(stripLabel);
    stripLabel->setScaleFactor(getScaleFactor());
    std::string text;
    if (what == Mode::Message) {
        text = currentMessage + "\n";
        okOrYesButton = makeButton(CRect(r.right - 80, r.bottom - 80, r.right, r.bottom), "OK");
    } else {
        text = currentQuestion + "\n";
        const auto [yes, no] = yesNoWords(language);
        okOrYesButton = makeButton(CRect(r.right - 50, r.bottom - 80, r.right, r.bottom), yes);
        noButton = makeButton(CRect(r.right - 150, r.bottom - 80, r.right - 50, r.bottom), no);
    }
    logInfo(text);
    textLabel->setText(text.c_str());
    setDirty(true);
    panel->setDirty(true);
    if (overlayFrame)
        overlayFrame->invalid();
    setVisible(true);
}

void CPopupOverlay::pushMessage(const std::string& text)
{
    // The text a box of the dialog program would take: one bound for every road to the screen.
    messages.push_back(boundedBoxText(text));
    if (textLabel)
        return;
    currentMessage = messages.front();
    messages.pop_front();
    show(Mode::Message);
    if (overlayFrame && overlayFrame->getModalView() != panel)
        overlayFrame->setModalView(panel);
}

void CPopupOverlay::pushQuestion(const std::string& text, Callback callback)
{
    questions.emplace_back(text, std::move(callback));
    if (textLabel)
        return;
    currentQuestion = questions.front().first;
    currentCallback = std::move(questions.front().second);
    questions.pop_front();
    show(Mode::Question);
    if (overlayFrame && overlayFrame->getModalView() != panel)
        overlayFrame->setModalView(panel);
}

void CPopupOverlay::valueChanged(CControl* control)
{
    if (!textLabel)
        return;
    if (mode == Mode::Question && control && (control == okOrYesButton || control == noButton)) {
        // Taken first: the callback may push or close, and answers exactly once.
        Callback callback = std::move(currentCallback);
        currentCallback = nullptr;
        const bool yes = control == okOrYesButton;
        currentQuestion.clear();
        if (callback)
            callback(yes);
    }
    advance();
}

void CPopupOverlay::advance()
{
    if (!messages.empty()) {
        currentMessage = messages.front();
        messages.pop_front();
        show(Mode::Message);
        return;
    }
    if (!questions.empty()) {
        currentQuestion = questions.front().first;
        currentCallback = std::move(questions.front().second);
        questions.pop_front();
        show(Mode::Question);
        return;
    }
    panel->removeView(textLabel, true);
    textLabel = nullptr;
    dropButtons();
    currentMessage.clear();
    currentQuestion.clear();
    currentCallback = nullptr;
    hide();
    if (listener)
        listener->valueChanged(this);
}

void CPopupOverlay::hide()
{
    setValueDirect(0.0f);
    if (overlayFrame && overlayFrame->getModalView() == panel) {
        panel->invalid();
        overlayFrame->setModalView(nullptr);
        setVisible(false);
    }
}
