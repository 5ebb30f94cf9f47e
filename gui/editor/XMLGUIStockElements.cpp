// Bitmap loading, the colour-change listeners and the image, image holder, scope and
// progress elements.
#include "XMLGUIEditorBase.h"

#include "BuilderReading.h"
#include "CStaticImage.h"
#include "CImageHolder.h"
#include "COscilloscope.h"
#include "CProgressBar.h"
#include "ImageSurfaces.h"
#include "XMLGUIBitmapLoader.h"

#include <TVK/Files.h>

#include <algorithm>
#include <map>

#include <sys/stat.h>

using namespace tessiv::editor;

// Builds the picture-based stock elements and keeps account of the bitmaps they borrow from a
// shared cache. Builders ask for images through loadStyledBitmap or loadBitmap, which counts the
// loans by path and luminance and notes the zoom renderings it requests. rescaleBitmaps later
// works from those notes when the zoom changes, and giveBackBitmaps returns a table of loans to
// the cache. Static images with alternative pictures also join the list of colour-change
// listeners.
bool XMLGUIEditorBase::addColorChangeListener(KV01ColorChangeListener* listener)
{
    // A second add of the same pointer changes nothing and returns false, so one removal is enough
    // to take a listener out.
    if (std::find(colorChangeListeners.begin(), colorChangeListeners.end(), listener) != colorChangeListeners.end())
        return false;
    colorChangeListeners.push_back(listener);
    return true;
}

// Returns false for a listener that is not in the list, so a repeated removal does no harm. The
// listener itself is not deleted.
bool XMLGUIEditorBase::removeColorChangeListener(KV01ColorChangeListener* listener)
{
    auto found = std::find(colorChangeListeners.begin(), colorChangeListeners.end(), listener);
    if (found == colorChangeListeners.end())
        return false;
    colorChangeListeners.erase(found);
    return true;
}


// Gives null for an empty name and otherwise a bitmap that stays the cache's. Each successful call
// counts as one loan, also for an image already loaded: two loads of one file leave a count of 2,
// and as many must be given back.
CBitmap* XMLGUIEditorBase::loadBitmap(const std::string& name, double luminance)
{
    if (name.empty())
        return nullptr;
    std::string path = guiFolder + name;
    struct stat info {};
    // The fallback folder is tried just when the file is absent from the GUI folder. Whether it
    // exists there is not tested, as the loader copes with a missing file.
    if (::stat(path.c_str(), &info) != 0 && !fallbackFolder.empty())
        path = fallbackFolder + name;
    const bool svg = getFileExtension(path) == "svg";
    bool scaled = false;
    if (zoomFactor != 1.0 && !svg) {
        // The zoom's own file, "name@2x.png" at zoom 2, when there is one.
        const size_t slash = path.rfind('/');
        const size_t dot = path.rfind('.');
        const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
        const std::string stem = hasDot ? path.substr(0, dot) : path;
        const std::string extension = hasDot ? path.substr(dot + 1) : std::string();
        const std::string candidate = stem + "@" + std::to_string(int(zoomFactor)) + "x." + extension;
        if (::stat(candidate.c_str(), &info) == 0) {
            path = candidate;
            scaled = true;
        }
    }
    // Never null: a missing or unreadable file gives the cache's empty bitmap.
    CBitmap* bitmap = XMLGUIBitmapLoader::shared().getBitmap(path, luminance, scaled ? zoomFactor : 1.0);
    // The key holds the path finally chosen, so a zoom's own file is counted apart from the plain
    // one.
    BitmapUse& use = bitmapReferences[{path, luminance}];
    use.bitmap = bitmap;
    ++use.count;
    loadedBitmaps.insert(bitmap);
    if (scaled) {
        bitmap->setScale(zoomFactor);
    } else if (svg && zoomFactor != 1.0) {
        // An SVG keeps its logical size and gets a rendering at the zoom to draw from.
        bitmap->acquireScaledVariant(zoomFactor);
        // Noted once per load, so an SVG loaded twice has two entries, matching its two
        // acquisitions.
        scaledVariants.emplace_back(bitmap, zoomFactor);
    }
    return bitmap;
}

// Swaps the renderings held for zoom old for ones at ratio. A ratio of 1 acquires nothing, since
// the bitmap itself serves there: going from 2 to 1 just releases, going from 1 to 2 just
// acquires.
void XMLGUIEditorBase::rescaleBitmaps(double old, double ratio)
{
    const SvgDrawBatch batch; // the images of a zoom, drawn by one start of the drawing program
    for (CBitmap* bitmap : loadedBitmaps) {
        for (auto it = scaledVariants.begin(); it != scaledVariants.end();) {
            // The zoom is compared exactly, so old must be the very value the variant was noted
            // with. A bitmap may have several entries, hence the search does not stop at the first
            // match.
            if (it->first == bitmap && it->second == old) {
                bitmap->releaseScaledVariant(old);
                it = scaledVariants.erase(it);
            } else {
                ++it;
            }
        }
        if (ratio != 1.0) {
            bitmap->acquireScaledVariant(ratio);
            // Appending may move the vector's storage, which is harmless here because the loop
            // above has finished with its iterators.
            scaledVariants.emplace_back(bitmap, ratio);
        }
    }
}

// Expects the path as loadBitmap resolved it, with folder and any "@2x" part, and the exact
// luminance. A pair that was never loaded gives 0.
int XMLGUIEditorBase::bitmapReferenceCount(const std::string& path, double luminance) const
{
    auto found = bitmapReferences.find({path, luminance});
    return found == bitmapReferences.end() ? 0 : int(found->second.count);
}

// Returns the counted loans of an entry in one call; entries with a luminance other than 0 go
// through the cache's separate release for altered bitmaps. The table is left unchanged, so the
// caller must not pass the same one twice.
void XMLGUIEditorBase::giveBackBitmaps(const BitmapUses& uses)
{
    XMLGUIBitmapLoader& cache = XMLGUIBitmapLoader::shared();
    for (const auto& [key, use] : uses) {
        if (key.second == 0)
            cache.releaseBitmaps(use.bitmap, use.count);
        else
            cache.releaseScaledBitmaps(use.bitmap, use.count);
    }
}


// Null means that the attribute is missing or empty. An unreadable file still gives a bitmap, so
// callers cannot detect it by testing for null.
CBitmap* XMLGUIEditorBase::loadStyledBitmap(const TiXmlElement& element, const StyleList& list, const char* name)
{
    const std::string* image = getStyledAttribute(element, list, name);
    return image ? loadBitmap(*image) : nullptr;
}


CView* XMLGUIEditorBase::createStaticImage(CViewContainer* parent, TiXmlElement& element)
{
    StyleList list;
    collectStyles(element, list);
    CRect r = readRect(element, list);
    CBitmap* image = loadStyledBitmap(element, list, "image");
    if (!image)
        return nullptr;
    applyStyledImageSize(element, list, r, image);
    auto* view = new CStaticImage(r, image);
    parent->addView(view);
    int mouse = 1;
    getStyledIntAttribute(element, list, "mouseEnabled", mouse);
    view->setMouseEnabled(mouse == 1);
    if (const std::string* url = getStyledAttribute(element, list, "url"))
        view->setURL(*url);
    if (CBitmap* disabled = loadStyledBitmap(element, list, "image_disabled"))
        view->setDisabledBackground(disabled);
    const std::string* changes = getStyledAttribute(element, list, "imageChange");
    const std::string* family = getStyledAttribute(element, list, "familyName");
    const char* name = element.Attribute("name");
    // Alternative pictures need a family or a non-empty name, the two things stored in the view
    // for colour changes to refer to.
    if (changes && (family || (name && *name))) {
        std::map<std::string, CBitmap*> images;
        size_t start = 0;
        // Splits "key|file" pairs at semicolons: "a|x.png;b|y.png" gives a and b one picture each.
        // At the last segment end is the text's length, so start moves past it and the loop stops.
        // Segments without a bar, such as the empty one after a trailing semicolon, are skipped.
        while (start <= changes->size()) {
            const size_t end = std::min(changes->find(';', start), changes->size());
            const std::string segment = changes->substr(start, end - start);
            const size_t bar = segment.find('|');
            // emplace keeps the first picture of a repeated key. An empty file name after the bar
            // stores null for its key.
            if (bar != std::string::npos)
                images.emplace(segment.substr(0, bar), loadBitmap(segment.substr(bar + 1)));
            start = end + 1;
        }
        if (!images.empty()) {
            if (family)
                view->familyName = *family;
            if (name && *name)
                view->colorName = name;
            view->addImages(images);
            addColorChangeListener(view);
        }
    }
    return view;
}


CView* XMLGUIEditorBase::createOscilloscope(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const DID did = parseTarget(element);
    const CRect r = readRect(element, none);
    CBitmap* image = loadStyledBitmap(element, none, "image");
    const char* target = element.Attribute("target");
    if (!image || !target || !*target)
        return nullptr;
    // fallback is taken by value and doubles as the result, so it comes back unchanged when the
    // attribute is absent.
    auto colour = [&](const char* name, CColor fallback) {
        if (const char* text = element.Attribute(name))
            parseColor(text, fallback);
        return fallback;
    };
    auto* scope = new COscilloscope(r, int64_t(did), target, image, colour("zero_color", {255, 255, 255, 255}),
                                    colour("wave_color", {255, 255, 255, 255}), colour("wave2_color", {127, 127, 127, 255}));
    int transparent = 0;
    getStyledIntAttribute(element, none, "transparent", transparent);
    if (transparent != 0)
        scope->setTransparency(true);
    return addControl(parent, scope, did);
}

CView* XMLGUIEditorBase::createProgressBar(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    // Replaces the top 16 bits of the binding with 9 and keeps the lower 48: 0x0001000000000005
    // becomes 0x0009000000000005. The changed value is used both for the bar and for its
    // registration.
    const DID did = (parseTarget(element) & ~(DID(0xFFFF) << 48)) | (DID(9) << 48);
    const CRect r = readRect(element, none);
    CBitmap* image = loadStyledBitmap(element, none, "image");
    // Unlike the other picture elements, a bar without an image is valid and is drawn with the
    // colours and font set below.
    auto* bar = new CProgressBar(r, this, int64_t(did), image, std::string(attr(element, "pump")) == "1");
    if (image) {
        int transparent = 0;
        getStyledIntAttribute(element, none, "transparent", transparent);
        if (transparent != 0)
            bar->setTransparency(true);
    } else {
        auto colour = [&](const char* name) {
            CColor c = kUnsetColor;
            if (const char* text = element.Attribute(name))
                parseColor(text, c);
            return c;
        };
        bar->setColors(colour("unfilled_color"), colour("filled_color"), colour("text_color"));
        bar->setFont(getElementFont(element));
    }
    // The builder remembers one bar, so a later element replaces an earlier one here, though both
    // stay in their parents.
    progressBar = bar;
    hasBar = true;
    return addControl(parent, bar, did);
}

CView* XMLGUIEditorBase::createImageHolder(CViewContainer* parent, TiXmlElement& element)
{
    const StyleList none;
    const DID did = parseTarget(element);
    const CRect r = readRect(element, none);
    const char* target = element.Attribute("target");
    if (!target || !*target)
        return nullptr;
    // Not registered under its binding: its image arrives as custom data.
    auto* holder = new CImageHolder(r, this, int64_t(did), target);
    parent->addView(holder);
    return holder;
}
