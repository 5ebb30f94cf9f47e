// STAND-IN until U6
#include "CommandControls.h"

#include <cstring>

// Turns mouse gestures into listener reports for a command button and a press-and-release button,
// and answers type queries for these, a label and a static image. The command button leaves press
// tracking to its base and acts on the value it finds at release. The hold button sets its value
// itself, 1 then 0, and puts each report inside an edit gesture.
CKickButtonCommand::CKickButtonCommand(const CRect& size, CControlListener* listener, std::int64_t tag,
                                       CBitmap* background, const CPoint& offset, CCoord heightOfOneImage,
                                       const char* command, const char* data0, const char* data1)
    : CKickButton(size, listener, tag, heightOfOneImage, background, offset)
{
    setCommand(command ? command : "");
    setData0(data0 ? data0 : "");
    setData1(data1 ? data1 : "");
}

CMouseResult CKickButtonCommand::onMouseUp(CPoint&, const CMouseButtons&)
{
    // A value of 0 means there is no press to report. The listener is called before the reset
    // below, or it would read 0.
    if (value != 0.0f && listener)
        listener->valueChanged(this);
    value = 0.0f;
    setDirty();
    endEdit(true);
    return kMouseEventHandled;
}

bool CKickButtonCommand::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CKickButtonCommand") == 0 || CKickButton::isTypeOf(className);
}

CMouseResult CHoldButton::onMouseDown(CPoint&, const CMouseButtons& buttons)
{
    if (!m_active || !(buttons & kLButton))
        return kMouseEventNotHandled;
    beginEdit();
    value = 1.0f;
    if (listener)
        listener->valueChanged(this);
    // In hold mode the gesture stays open here and onMouseUp has to close it.
    if (!m_holdMode)
        endEdit(false);
    invalid();
    return kMouseEventHandled;
}

CMouseResult CHoldButton::onMouseUp(CPoint&, const CMouseButtons& buttons)
{
    if (!m_active)
        return kMouseEventNotHandled;
    if (!(buttons & kLButton))
        return kMouseEventHandled;
    // Ends the press's gesture before another opens for the 0, so begin and end calls stay paired.
    if (m_holdMode)
        endEdit(false);
    beginEdit();
    value = 0.0f;
    if (listener)
        listener->valueChanged(this);
    endEdit(true);
    invalid();
    return kMouseEventHandled;
}

bool CHoldButton::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CHoldButton") == 0 || CKickButton::isTypeOf(className);
}

bool CTextLabel3::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CTextLabel3") == 0 || CTextLabel::isTypeOf(className);
}

CStaticImage::CStaticImage(const CRect& size, CBitmap* image) : CView(size)
{
    setBackground(image);
}

bool CStaticImage::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CStaticImage") == 0 || CView::isTypeOf(className);
}
