#include "CTextLabel.h"

#include <TVK/Desktop.h>

#include <cstdlib>
#include <cstring>

CTextLabel::CTextLabel(const CRect& size, const char* t, CBitmap* background, std::int32_t s) : CParamDisplay(size, background, s)
{
    if (t) {
        text = strdup(t);
        setDirty(true);
    }
}

CTextLabel::~CTextLabel() { std::free(text); }

bool CTextLabel::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CTextLabel") == 0 || CParamDisplay::isTypeOf(className);
}

void CTextLabel::setText(const char* t)
{
    if ((!text && !t) || (text && t && std::strcmp(text, t) == 0))
        return;
    std::free(text);
    text = t ? strdup(t) : nullptr;
    setDirty(true);
}

void CTextLabel::draw(CDrawContext* context)
{
    drawText(context, text, nullptr);
    setDirty(false);
}

CMouseResult CTextLabel::onMouseDown(CPoint&, const CMouseButtons& buttons)
{
    if (listener && (buttons & kLButton) && m_active) {
        listener->valueChanged(this);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    return url.empty() ? kMouseEventNotHandled : kMouseEventHandled;
}

CMouseResult CTextLabel::onMouseUp(CPoint&, const CMouseButtons&)
{
    if (url.empty())
        return kMouseEventNotImplemented;
    openURL(vktstring(url.c_str()));
    return kMouseEventHandled;
}
