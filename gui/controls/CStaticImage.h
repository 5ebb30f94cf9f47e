// A picture with variants for colour schemes and an optional web link. The image holds
// one reference to every bitmap of its variant map ("default" is the one it was made
// with); a scheme's "image" entry picks the variant shown.
#pragma once

#include "CView.h"
#include "KV01ColorChangeListener.h"

#include <map>
#include <string>

class CStaticImage : public CView, public KV01ColorChangeListener {
public:
    CStaticImage(const CRect& size, CBitmap* background);
    ~CStaticImage() override;

    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    bool isTypeOf(const char* className) const override;
    void applyColorMap(const std::map<std::string, CColor>&) override {}
    // An "image" entry shows the variant of that name, or nothing when there is none.
    void applyImageMap(const std::map<std::string, std::string>& texts) override;

    // Names already present keep their bitmap; each new bitmap is referenced once.
    void addImages(const std::map<std::string, CBitmap*>& images);
    const std::map<std::string, CBitmap*>& getImages() const { return images; }
    void setURL(const std::string& link) { url = link; }
    const std::string& getURL() const { return url; }

private:
    std::string url;
    std::map<std::string, CBitmap*> images;
};
