// CTextLabel: a parameter display that shows a fixed text. A left click tells its
// listener; a label without listener that carries a url opens it on release
// (through the desktop launcher, which refuses anything but web and mail targets).
#pragma once

#include "CParamDisplay.h"

#include <string>

// Sets the text of a label without knowing its class.
class CTextDisplay {
public:
    virtual ~CTextDisplay() = default;
    virtual void setText(const char* text) = 0;
    virtual void refresh() = 0;
};

class CTextLabel : public CParamDisplay, public CTextDisplay {
public:
    CTextLabel(const CRect& size, const char* text = nullptr, CBitmap* background = nullptr, std::int32_t style = 0);
    ~CTextLabel() override;

    void draw(CDrawContext* context) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    bool isTypeOf(const char* className) const override;

    // A null or equal text changes nothing; otherwise the copy is stored and redrawn.
    void setText(const char* text) override;
    virtual const char* getText() const { return text; }
    void refresh() override { CView::invalid(); }

    void setURL(const std::string& link) { url = link; }
    const std::string& getURL() const { return url; }

private:
    char* text = nullptr;
    std::string url;
};
