#include "CStaticImage.h"

#include "CBitmap.h"

#include <TVK/Desktop.h>

#include <cstring>

CStaticImage::CStaticImage(const CRect& size, CBitmap* background) : CView(size)
{
    setBackground(background);
    images["default"] = background;
}

CStaticImage::~CStaticImage()
{
    // The view part drops the shown bitmap's reference; every other entry drops its own.
    // An entry that shares the shown bitmap still holds a reference of its own.
    bool shownSkipped = m_background == nullptr;
    for (auto& [name, bitmap] : images) {
        if (!bitmap)
            continue;
        if (!shownSkipped && bitmap == m_background) {
            shownSkipped = true;
            continue;
        }
        bitmap->dropReference();
    }
}

void CStaticImage::addImages(const std::map<std::string, CBitmap*>& more)
{
    for (const auto& [name, bitmap] : more)
        if (images.emplace(name, bitmap).second && bitmap)
            bitmap->addReference();
}

void CStaticImage::applyImageMap(const std::map<std::string, std::string>& texts)
{
    const auto entry = texts.find("image");
    if (entry == texts.end())
        return;
    const auto found = images.find(entry->second);
    // The map holds the references: the shown pointer changes without counting.
    m_background = found != images.end() ? found->second : nullptr;
    setDirty(true);
}

CMouseResult CStaticImage::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    return url.empty() ? CView::onMouseDown(where, buttons) : kMouseEventHandled;
}

CMouseResult CStaticImage::onMouseUp(CPoint& where, const CMouseButtons& buttons)
{
    if (url.empty())
        return CView::onMouseUp(where, buttons);
    openURL(vktstring(url.c_str()));
    return kMouseEventHandled;
}

bool CStaticImage::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CStaticImage") == 0 || CView::isTypeOf(className);
}
