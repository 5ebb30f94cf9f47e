// Image holders, pictures, oscilloscopes and the progress bar as the editors build
// them, and the bitmap cache as elements share it.
#include "EditorTestBed.h"

#include "CFrame.h"
#include "CImageHolder.h"
#include "COscilloscope.h"
#include "CPictureData.h"
#include "CProgressBar.h"
#include "CStaticImage.h"
#include "GUIContainer.h"
#include "GuiTestSupport.h"
#include "LogCapture.h"
#include "TestEnv.h"
#include "XMLGUIBitmapLoader.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

using tessiv::test::EditorTestBed;
using tessiv::test::LogCapture;

namespace {

// Collects the frame's direct children of one type, in frame order. Views nested in a container
// are not found, which is why the page test below asks its container instead. The pointers are
// borrowed and are good only while the frame keeps the views.
template <typename T>
std::vector<T*> viewsOf(XMLGUIEditorBase* editor)
{
    std::vector<T*> out;
    CFrame* frame = editor->getEditorFrame();
    for (int32_t i = 0; i < frame->getNbViews(); ++i)
        if (auto* v = dynamic_cast<T*>(frame->getView(i)))
            out.push_back(v);
    return out;
}

constexpr const char* kImageKey = "img|0|F113|00";
// The icon theme has to be installed where the test runs: copy_file throws if the source is
// absent.
const std::string kCard = "/usr/share/icons/Adwaita/48x48/legacy/audio-card.png";

// Publishes a path in the image block, as the engine does.
void publish(EditorTestBed& bed, const std::string& path, bool deliver = true)
{
    auto* block = bed.engine.block(kImageKey);
    // A fatal assertion leaves only this helper, not the test that called it, so the caller goes
    // on to its own checks.
    ASSERT_NE(block, nullptr);
    char* field = reinterpret_cast<char*>(block) + ImagePathData::kPath;
    // Clearing the whole field first keeps the tail of a longer earlier path from following a
    // shorter new one.
    std::memset(field, 0, ImagePathData::kPathBytes);
    // The copy stops at the field's size. A path that long leaves no 0 at the end, which the last
    // case of the next test relies on.
    std::memcpy(field, path.data(), std::min(path.size(), ImagePathData::kPathBytes));
    if (deliver) {
        bed.engine.queueCustomData(makeDID(2, 0, 152), nullptr, kImageKey, 2);
        // The announcement is only queued above; the holder hears of it during idle(). Both steps
        // are needed before its bitmap can be checked.
        bed.editor->idle();
    }
}

TEST(ImageHolderElement, ShowsPublishedImagesAndRefusesWhatIsNoRegularFile)
{
    EditorTestBed bed;
    bed.write("gui.xml", EditorTestBed::gui(std::string(R"(
  <ImageHolder x="10" y="20" w="48" h="48" target=")") + kImageKey + R"("/>
  <ImageHolder x="0" y="0" w="10" h="10"/>
  <ImageHolder x="0" y="0" w="10" h="10" target=""/>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_TRUE(editor);
    auto holders = viewsOf<CImageHolder>(editor);
    // Of the three elements one has no target and one an empty target. Neither becomes a view, so
    // a single holder is left.
    ASSERT_EQ(holders.size(), 1u) << "no view without a target";
    CImageHolder* holder = holders[0];
    EXPECT_EQ(holder->getCustomDataKey(), kImageKey);
    EXPECT_EQ(holder->getBitmap(), nullptr);

    const std::string card = bed.folder() + "card.png";
    std::filesystem::copy_file(kCard, card);
    publish(bed, card);
    ASSERT_NE(holder->getBitmap(), nullptr) << "the client was bound to its block";
    EXPECT_EQ(holder->getBitmap()->getName(), card);
    EXPECT_EQ(holder->getBitmap()->getWidth(), 48);
    CBitmap* shown = holder->getBitmap();
    // With another user of the file, the same path gives the cached bitmap again.
    CBitmap* other = XMLGUIBitmapLoader::shared().getBitmap(card, 0);
    // getBitmap takes a reference for its caller, so this one has to go back through releaseBitmap
    // further down.
    ASSERT_EQ(other, shown);
    publish(bed, card);
    EXPECT_EQ(holder->getBitmap(), shown);
    // One reference belongs to the holder and one to "other". If publishing the path again had
    // taken a new reference without returning the old, the count would be 3.
    EXPECT_EQ(shown->getNbReference(), 2) << "the earlier reference was given back";
    XMLGUIBitmapLoader::shared().releaseBitmap(other);

    // Drawn as ImageMagick decodes it: same pixels where the icon is opaque.
    guitest::Canvas canvas(48, 48);
    // The element was placed at 10, 20. Moving it to the origin makes canvas pixel x, y the same
    // as icon pixel x, y.
    holder->setViewSize(CRect(0, 0, 48, 48));
    holder->draw(&canvas.context());
    // The expected pixels are read straight from the icon with cairo, going round the loader and
    // its cache.
    cairo_surface_t* decoded = cairo_image_surface_create_from_png(kCard.c_str());
    const unsigned char* data = cairo_image_surface_get_data(decoded);
    const int stride = cairo_image_surface_get_stride(decoded);
    int compared = 0, differing = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            // Rows are stepped by the surface's stride, which may be larger than 48 * 4 bytes.
            const unsigned char* p = data + y * stride + x * 4; // B G R A, premultiplied
            // Premultiplied colours equal the plain ones only at full alpha. Elsewhere the canvas
            // background shows through, so those pixels cannot be compared.
            if (p[3] != 255)
                continue;
            ++compared;
            const CColor c = canvas.pixel(x, y);
            // One channel that is off by more than 13 is enough to count the pixel as different.
            if (std::abs(c.red - p[2]) > 13 || std::abs(c.green - p[1]) > 13 || std::abs(c.blue - p[0]) > 13)
                ++differing;
        }
    cairo_surface_destroy(decoded);
    // Without a lower bound an icon with no opaque pixels would pass the next check as 0 out of 0.
    EXPECT_GT(compared, 500);
    // Multiplying keeps the limit in whole numbers: with 1000 pixels compared, 20 differing give
    // 1000 and pass, 21 give 1050 and fail.
    EXPECT_LE(differing * 50, compared) << "at most 2 % differ";

    // What would block the UI thread is refused aloud; the shown image stays.
    const std::string fifo = bed.folder() + "pipe.png";
    // Nothing writes to this pipe, so an ordinary open for reading would wait on it. /dev/zero
    // opens at once but never comes to an end.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        // A new capture for each path makes the count of one error line belong to that path alone.
        LogCapture log;
        publish(bed, path);
        EXPECT_EQ(log.count("E:"), 1) << path << log.text();
        EXPECT_EQ(holder->getBitmap(), shown) << path;
    }
    // A missing file keeps the image; an unreadable one leaves none.
    publish(bed, bed.folder() + "gone.png");
    EXPECT_EQ(holder->getBitmap(), shown);
    // This is a regular file, so it gets past the check that stops the pipe and the device and
    // fails only when it is decoded.
    bed.write("broken.png", "not a picture");
    publish(bed, bed.folder() + "broken.png");
    EXPECT_EQ(holder->getBitmap(), nullptr);
    // A path that fills the whole field without its 0 is read to the field's end.
    publish(bed, std::string(ImagePathData::kPathBytes + 40, 'a'));
    EXPECT_EQ(holder->getBitmap(), nullptr);
    editor->idle();
}

TEST(ImageHolderElement, ReloadedPagesLeaveOnlyTheLiveHolderBound)
{
    EditorTestBed bed;
    bed.write("gui.xml", "<GUI w=\"300\" h=\"200\" image=\"back.svg\">\n"
                         "<ScrollView x=\"0\" y=\"0\" w=\"300\" h=\"200\" internalwidth=\"300\" internalheight=\"200\">"
                         "<GUIContainer path=\"*PAGE\"/></ScrollView>\n</GUI>\n");
    bed.write("page.xml", std::string(R"(<GUI><ImageHolder x="0" y="0" w="48" h="48" target=")") + kImageKey + R"("/></GUI>)");
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_TRUE(editor);
    // Containers are kept under the path written in the XML. "*PAGE" is a name to be filled, and
    // assignContainerFiles maps it to a real file.
    auto found = editor->getGUIContainers().find("*PAGE");
    ASSERT_NE(found, editor->getGUIContainers().end());
    CViewContainer* page = static_cast<CViewContainer*>(found->second);
    editor->assignContainerFiles(makeDID(2, 0, 146), {{"*PAGE", bed.folder() + "page.xml"}});
    ASSERT_EQ(page->getNbViews(), 1);
    CView* first = page->getView(0);
    // The reload releases the page's views. This extra reference keeps the first one alive so that
    // its parent can still be asked for afterwards.
    first->addReference();
    // Each load frees the page's views: a holder left registered would be called freed.
    for (int i = 0; i < 100; ++i)
        editor->assignContainerFiles(makeDID(2, 0, 146), {{"*PAGE", bed.folder() + "page.xml"}});
    ASSERT_EQ(page->getNbViews(), 1);
    EXPECT_EQ(first->getParentView(), nullptr) << "the page was loaded again";
    // Gives back the reference taken above. The pointer must not be used after this.
    first->dropReference();
    auto* holder = dynamic_cast<CImageHolder*>(page->getView(0));
    ASSERT_NE(holder, nullptr);
    bed.writePNG("card.png", 48, 48);
    publish(bed, bed.folder() + "card.png");
    ASSERT_NE(holder->getBitmap(), nullptr) << "the live holder is bound";
    // The page was loaded 101 times, each time with a new holder for the same target. An earlier
    // holder that still heard the announcement would have added a reference of its own.
    EXPECT_EQ(holder->getBitmap()->getNbReference(), 1) << "and only it took the image";
}

TEST(ImageHolderElement, ZoomTwoPrefersTheDoubleSizeFile)
{
    EditorTestBed bed;
    bed.write("gui.xml", EditorTestBed::gui(R"(<ImageHolder x="0" y="0" w="48" h="48" target="any"/>)"));
    ASSERT_TRUE(bed.openGeneric("gui.xml"));
    // The zoom the product editor gives its frame.
    bed.editor->getEditorFrame()->setZoomFactor(2.0);
    auto holders = viewsOf<CImageHolder>(bed.editor.get());
    ASSERT_EQ(holders.size(), 1u);
    bed.writePNG("card.png", 48, 48);
    bed.writePNG("card@2x.png", 96, 96);
    bed.writePNG("plain.png", 10, 10);
    auto* block = bed.engine.block(kImageKey);
    tessiv::Vexa::CustomDataKey key;
    key.parse(kImageKey);
    // The key is completed by hand and given to the holder directly, with no engine announcement
    // in between. That is why the element's target can be "any" and need not name this block.
    key.block = block;
    const struct {
        const char* file;
        const char* loaded;
        double scale;
    } cases[] = {{"card.png", "card@2x.png", 2.0}, {"plain.png", "plain.png", 1.0}};
    for (const auto& c : cases) {
        std::strcpy(reinterpret_cast<char*>(block) + ImagePathData::kPath, (bed.folder() + c.file).c_str());
        // The file is chosen while the data is handled, so the frame's zoom has to be 2 before
        // this call.
        holders[0]->onCustomData(key, 2, 0);
        ASSERT_NE(holders[0]->getBitmap(), nullptr) << c.file;
        EXPECT_EQ(holders[0]->getBitmap()->getName(), bed.folder() + c.loaded);
        EXPECT_EQ(holders[0]->getBitmap()->getScale(), c.scale);
    }
}

TEST(CustomDataElements, ScopeAndPictureAreBoundToTheirBlocks)
{
    EditorTestBed bed;
    bed.writeImage("back.svg", 200, 100);
    bed.write("gui.xml", EditorTestBed::gui(R"(
  <Oscilloscope x="0" y="0" w="200" h="100" image="back.svg" target="scope|0|05C1|00"/>
  <Picture8Data x="0" y="100" w="64" h="32" target="screen|0|8B17|00"/>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_TRUE(editor);
    auto scopes = viewsOf<COscilloscope>(editor);
    auto pictures = viewsOf<CPictureData>(editor);
    ASSERT_EQ(scopes.size(), 1u);
    ASSERT_EQ(pictures.size(), 1u);

    auto* scopeBlock = reinterpret_cast<uint8_t*>(bed.engine.block("scope|0|05C1|00"));
    bed.engine.queueCustomData(makeDID(2, 0, 152), nullptr, "scope|0|05C1|00", 2);
    auto* picture = reinterpret_cast<uint8_t*>(bed.engine.block("screen|0|8B17|00"));
    const uint16_t size[2] = {4, 4};
    std::memcpy(picture + PalettePicture::kWidth, size, sizeof size);
    // Palette entry 7 gets red 200, and all 16 indices of the 4 by 4 picture point to it, so every
    // pixel should come out in that one colour.
    picture[PalettePicture::kRed + 7] = 200;
    std::memset(picture + PalettePicture::kIndices, 7, 16);
    bed.engine.queueCustomData(makeDID(2, 0, 152), nullptr, "screen|0|8B17|00", 2);
    editor->idle();
    int32_t width = 0;
    std::memcpy(&width, scopeBlock + OscilloscopeData::kWidth, sizeof width);
    // The 200 is the scope's own w, found in the engine's block after idle(). The block is raw
    // bytes, so the value is copied out rather than read through a cast.
    EXPECT_EQ(width, 200) << "the scope heard of its block";
    EXPECT_TRUE(pictures[0]->isDirty()) << "the picture heard of its block";
    guitest::Canvas canvas(64, 32);
    pictures[0]->setViewSize(CRect(0, 0, 64, 32));
    pictures[0]->draw(&canvas.context());
    ASSERT_EQ(pictures[0]->getPixels().size(), 16u);
    // The pixel is laid out as alpha, red, green, blue: FF is opaque and C8 is 200.
    EXPECT_EQ(pictures[0]->getPixels()[0], 0xFFC80000u);
    // The point 3, 3 lies within the picture's first 4 by 4 pixels, and with one colour throughout
    // it does not matter how they are stretched over the view.
    EXPECT_EQ(canvas.pixel(3, 3), (CColor{200, 0, 0, 255}));
}

TEST(BitmapCache, ElementsShareEntriesAndMissingFilesGiveEmptyBitmaps)
{
    EditorTestBed bed;
    bed.writePNG("dot.png", 8, 8);
    bed.write("gui.xml", EditorTestBed::gui(R"(
  <StaticImage x="0" y="0" w="8" h="8" image="dot.png"/>
  <StaticImage x="10" y="0" w="8" h="8" image="dot.png"/>
  <StaticImage x="20" y="0" w="8" h="8" image="nowhere.png"/>)"));
    const std::string treeFile = bed.folder() + "tree.txt";
    ::setenv("TESSIV_GUI_TREE_FILE", treeFile.c_str(), 1);
    ASSERT_TRUE(bed.openGeneric("gui.xml"));
    // The tree file has to be written by the end of this call, because the variable is taken away
    // right after it so that later tests write none.
    bed.editor->idle();
    ::unsetenv("TESSIV_GUI_TREE_FILE");
    auto images = viewsOf<CStaticImage>(bed.editor.get());
    ASSERT_EQ(images.size(), 3u) << "a missing image still names a file";
    XMLGUIBitmapLoader& cache = XMLGUIBitmapLoader::shared();
    const std::string dot = bed.folder() + "dot.png";
    CBitmap* shared = images[0]->getBackground();
    EXPECT_EQ(images[1]->getBackground(), shared) << "one cache entry";
    // Two elements name dot.png and share one bitmap, yet the editor counts a reference for each
    // of them.
    EXPECT_EQ(bed.editor->bitmapReferenceCount(dot), 2);
    // A file that cannot be found gives a bitmap of width 0 and not a null pointer, so elements
    // can use it without a check.
    EXPECT_EQ(images[2]->getBackground()->getWidth(), 0);
    const std::string tree = tessiv::test::readWholeFile(treeFile);
    EXPECT_NE(tree.find("image=nowhere.png scale=1 refs=1 empty"), std::string::npos) << tree;
    EXPECT_EQ(tree.find("image=dot.png scale=1 refs=2 empty"), std::string::npos) << tree;

    // An extra user gives its reference back: the entry stays for the others.
    CBitmap* again = cache.getBitmap(dot, 0);
    ASSERT_EQ(again, shared);
    // Read while "again" still holds its reference, so the release that follows has to lower it by
    // exactly one.
    const int32_t before = shared->getNbReference();
    cache.releaseBitmap(again);
    EXPECT_EQ(shared->getNbReference(), before - 1);
    EXPECT_EQ(cache.getBitmap(dot, 0), shared) << "still cached";
    // Returns the reference that getBitmap took inside the check above. Left out, the count at the
    // end would be 1 instead of 0.
    cache.releaseBitmap(shared);
    // The editor gives back everything it took; with it the views go, then the entry.
    bed.editor.reset();
    // The count is asked for by path, since "shared" may no longer be used once its last reference
    // is gone.
    EXPECT_EQ(cache.referenceCount(dot), 0);
}

TEST(ProgressBarElement, EngineReportsFillTheBarAfterOneIdle)
{
    EditorTestBed bed;
    bed.write("gui.xml", EditorTestBed::gui(
        R"(<ProgressBar x="0" y="0" w="200" h="10" unfilled_color="#0000FFFF" filled_color="#FF0000FF" text_color="#000000FF" font_size="12"/>)"));
    ASSERT_TRUE(bed.openGeneric("gui.xml"));
    CProgressBar* bar = bed.editor->getProgressBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_NE(bar->getFont(), nullptr) << "the element's font";
    // Draws the bar on a new canvas and returns the first column with an unexpected colour, or -1
    // if all 200 match. A failure therefore names the column. Row 5 is read as a sample of the 10
    // rows.
    auto columns = [&](int filledUpTo) {
        guitest::Canvas canvas(200, 10);
        bar->draw(&canvas.context());
        for (int x = 0; x < 200; ++x) {
            const CColor want = x < filledUpTo ? CColor{255, 0, 0, 255} : CColor{0, 0, 255, 255};
            if (canvas.pixel(x, 5) != want)
                return x;
        }
        return -1;
    };
    // Reported before any total: an empty bar, and no division by zero.
    bed.editor->onProgress(0x1002, nullptr, nullptr, 100);
    bed.editor->idle();
    // The 100 reported without a total leaves every column in the unfilled colour.
    EXPECT_EQ(columns(0), -1);
    bed.editor->onProgress(0x1001, nullptr, nullptr, 200);
    bed.editor->onProgress(0x1002, nullptr, nullptr, 100);
    bed.editor->idle();
    // With 200 as the total, 100 is half, and half of the 200 pixel width is 100 columns.
    EXPECT_EQ(columns(100), -1) << "columns 0-99 filled, 100-199 not";
    bed.editor->onProgress(0x1003, nullptr, nullptr, 0);
    bed.editor->idle();
    EXPECT_EQ(columns(0), -1) << "finished: the background alone";
}

} // namespace
