// The product editor's GUI file: chosen by display language and skin variant, with
// the fallback folder for a missing file; and the in-place rebuild for a new skin
// variant that the engine reports.
#include "EditorTestBed.h"

#include "CBitmap.h"
#include "CFrame.h"
#include "CScrollView.h"
#include "CTextLabel2.h"
#include "LogCapture.h"
#include "XMLGUIBitmapLoader.h"

#include <TVK/Config.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <filesystem>

using tessiv::test::EditorTestBed;
using tessiv::test::LogCapture;

namespace {

// Shows the named scroll views.
class ProbedEditor : public XMLGUIEditor {
public:
    using XMLGUIEditor::XMLGUIEditor;
    CScrollView* scrollView(const std::string& name) const
    {
        auto found = namedScrollViews.find(name);
        return found == namedScrollViews.end() ? nullptr : found->second;
    }
};

// A product of its own name (so that its display settings touch no other test's)
// whose description carries the given extra properties.
class ProductFiles {
public:
    explicit ProductFiles(EditorTestBed& bed) : m_bed(bed)
    {
        m_product = "Bed" + std::filesystem::path(bed.folder()).parent_path().filename().string();
        m_domain = "BedVendor/" + m_product;
    }
    ~ProductFiles()
    {
        ::deleteConfigKey(m_domain, "displayLanguage", tessiv::CONFIG_USER);
        ::deleteConfigKey(m_domain, "displaySkinVariant", tessiv::CONFIG_USER);
    }
    void describe(const std::string& properties) const
    {
        m_bed.write("Description.xml", "<Setup><Property name=\"vendor\" value=\"BedVendor\"/>"
                                   "<Property name=\"product\" value=\"" + m_product + "\"/>"
                                   "<Property name=\"productID\" value=\"1999\"/>"
                                   "<Property name=\"supportURL\" value=\"https://x\"/>" + properties +
                                   "<Multi><Slot id=\"0\"/></Multi></Setup>");
    }
    void setLanguage(const std::string& code) const
    {
        ::setConfigString(m_domain, "displayLanguage", code, tessiv::CONFIG_USER);
    }
    void setSkin(int32_t skin) const
    {
        ::setConfigInt(m_domain, "displaySkinVariant", skin, tessiv::CONFIG_USER);
    }
    std::string path() const { return m_bed.folder() + "Description.xml"; }

private:
    EditorTestBed& m_bed;
    std::string m_product, m_domain;
};

std::string property(const std::string& name, const std::string& value)
{
    return "<Property name=\"" + name + "\" value=\"" + value + "\"/>";
}

int countMessage(const LogCapture& log, const std::string& message)
{
    const std::vector<std::string> all = log.messages();
    return int(std::count(all.begin(), all.end(), message));
}

// A GUI file whose width tells which one was loaded.
std::string widthGui(int width) { return "<GUI w=\"" + std::to_string(width) + "\" h=\"50\"/>\n"; }

} // namespace

TEST(GuiFile, LanguageAndSkinVariantChooseTheFile)
{
    struct Case {
        const char* name;
        const char* language; // "" keeps the default (English)
        int32_t skin;
        const char* properties; // '|' between name=value pairs
        int width;              // of the file loaded
    };
    // Files: gui/main.xml 300, gui/main_fr.xml 301, skin2/main.xml 302, gui/dark.xml 303.
    const Case cases[] = {
        {"french file exists", "fr", 0, "guiPath=gui/main.xml|guiPath_fr=gui/main_fr.xml", 301},
        {"french file missing", "fr", 0, "guiPath=gui/main.xml|guiPath_fr=gui/none_fr.xml", 300},
        {"english has no suffix", "en", 0, "guiPath=gui/main.xml|guiPath_en=gui/main_fr.xml", 300},
        {"variant of the language", "fr", 2, "guiPath=gui/main.xml|guiPath_2_fr=skin2/main.xml", 302},
        {"variant without language", "fr", 2, "guiPath=gui/main.xml|guiPath_2=skin2/main.xml", 302},
        // The variant's folder exists but not its file: the fallback folder has it by name.
        {"variant file by fallback", "fr", 2, "guiPath=gui/main.xml|guiPath_2=skin2/dark.xml", 303},
        {"variant folder missing", "", 2, "guiPath=gui/main.xml|guiPath_2=skin9/main.xml", 300},
        {"variant without key", "", 2, "guiPath=gui/main.xml", 300},
        {"system language", "sys", 0, "guiPath=gui/main.xml|guiPath_fr=gui/main_fr.xml", 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorTestBed bed;
        std::filesystem::create_directories(bed.folder() + "gui");
        std::filesystem::create_directories(bed.folder() + "skin2");
        bed.write("gui/main.xml", widthGui(300));
        bed.write("gui/main_fr.xml", widthGui(301));
        bed.write("skin2/main.xml", widthGui(302));
        bed.write("gui/dark.xml", widthGui(303));
        ProductFiles product(bed);
        std::string properties;
        const std::string pairs = c.properties;
        for (size_t start = 0; start <= pairs.size();) {
            const size_t bar = std::min(pairs.find('|', start), pairs.size());
            const std::string item = pairs.substr(start, bar - start);
            const size_t equals = item.find('=');
            properties += property(item.substr(0, equals), item.substr(equals + 1));
            start = bar + 1;
        }
        product.describe(properties);
        if (*c.language)
            product.setLanguage(c.language);
        product.setSkin(c.skin);
        XMLGUIEditor editor(product.path(), &bed.cell, 0, 1.0);
        ASSERT_TRUE(editor.hasDocument());
        EXPECT_EQ(editor.width(), c.width);
        EXPECT_EQ(editor.getSkinVariant(), c.skin);
        // The fallback folder is always the plain file's folder.
        EXPECT_EQ(editor.getFallbackFolder(), bed.folder() + "gui/");
    }
}

TEST(GuiFile, SizeDefaultsAndFailedDescriptions)
{
    EditorTestBed bed;
    ProductFiles product(bed);
    // No "w": the width is 0, not the generic editor's 200; "h" 80 at zoom 1.5 gives 120.
    bed.write("main.xml", "<GUI h=\"80\"/>");
    product.describe(property("guiPath", "main.xml"));
    {
        XMLGUIEditor editor(product.path(), &bed.cell, 0, 1.5);
        ASSERT_TRUE(editor.hasDocument());
        EXPECT_EQ(editor.width(), 0);
        EXPECT_EQ(editor.height(), 120);
        EXPECT_EQ(editor.getSavedGuiFolder(), bed.folder());
    }
    // A description that does not open is tried as the GUI file itself: well-formed
    // without a "GUI" root, the document stays and open fails; 16 instrument slots.
    bed.write("Broken.xml", "<Setup><Property name=\"guiPath\" value=\"main.xml\"/></Setup>");
    {
        LogCapture log;
        XMLGUIEditor editor(bed.folder() + "Broken.xml", &bed.cell, 0, 1.0);
        EXPECT_TRUE(editor.hasDocument());
        EXPECT_EQ(countMessage(log, "no GUI??"), 1);
        EXPECT_EQ(editor.getInstrumentSlotCount(), 16);
        EXPECT_EQ(editor.getEffectSlotCount(), 0);
        uint64_t window = 0;
        int32_t top = 0;
        EXPECT_FALSE(editor.open(&window, &top, true, 0));
    }
    // A missing description: no document.
    {
        LogCapture log;
        XMLGUIEditor editor(bed.folder() + "Missing.xml", &bed.cell, 0, 1.0);
        EXPECT_FALSE(editor.hasDocument());
        // The product's reader says its own; the editor names its file once.
        EXPECT_EQ(log.count("editor file "), 1) << log.text();
        EXPECT_EQ(log.count("editor file " + bed.folder() + "Missing.xml: No such file or directory"), 1) << log.text();
    }
    // A GUI file that is missing everywhere: no document either.
    product.describe(property("guiPath", "gone.xml"));
    {
        LogCapture log;
        XMLGUIEditor editor(product.path(), &bed.cell, 0, 1.0);
        EXPECT_FALSE(editor.hasDocument());
        EXPECT_EQ(log.count("editor file "), 1) << log.text();
        EXPECT_EQ(log.count("gone.xml: No such file or directory"), 1) << log.text();
    }
}

namespace {

// Skin 0 and skin 2: each a version label, a hidden-able scroll view "panel", a
// shared image and one of its own, and a control on the skin variant.
constexpr char kSkin0[] = R"(<GUI w="300" h="200" image="back.svg">
  <Label param="DID_VERSION" x="0" y="0" w="100" h="16"/>
  <ScrollView name="panel" x="0" y="20" w="100" h="60" internalwidth="100" internalheight="120"/>
  <StaticImage image="shared.svg" x="110" y="0" w="10" h="10"/>
  <StaticImage image="old.svg" x="130" y="0" w="10" h="10"/>
  <NumericTextBox param="DID_PRODUCT_DISPLAYSKINVARIANT" vmin="0" vmax="4" x="0" y="100" w="50" h="16"/>
  <GUIContainer path="*VEXA_CONTROLS" xoffset="200" yoffset="100"/>
</GUI>
)";
constexpr char kSkin2[] = R"(<GUI w="300" h="200" backgroundColor="#202020FF">
  <Label param="DID_VERSION" x="0" y="0" w="100" h="16"/>
  <ScrollView name="panel" x="0" y="20" w="100" h="60" internalwidth="100" internalheight="120"/>
  <StaticImage image="shared.svg" x="110" y="0" w="10" h="10"/>
  <StaticText text="skin two" x="0" y="120" w="80" h="16"/>
  <NumericTextBox param="DID_PRODUCT_DISPLAYSKINVARIANT" vmin="0" vmax="4" x="0" y="100" w="50" h="16"/>
  <GUIContainer path="*VEXA_CONTROLS" xoffset="200" yoffset="100"/>
</GUI>
)";

// The frame's views that are a CStaticImage, in order.
std::vector<CView*> images(CFrame* frame)
{
    std::vector<CView*> out;
    for (int32_t i = 0; i < frame->getNbViews(); ++i)
        if (CView* view = frame->getView(i); view && view->isTypeOf("CStaticImage"))
            out.push_back(view);
    return out;
}

} // namespace

TEST(SkinVariant, RebuildKeepsHiddenViewsSharedBitmapsAndTexts)
{
    EditorTestBed bed;
    ProductFiles product(bed);
    bed.writeImage("shared.svg", 10, 10);
    bed.writeImage("old.svg", 10, 10);
    bed.write("main.xml", kSkin0);
    std::filesystem::create_directories(bed.folder() + "skin2");
    bed.write("skin2/main.xml", kSkin2);
    product.describe(property("guiPath", "main.xml") + property("guiPath_2", "skin2/main.xml"));
    auto* editor = static_cast<ProbedEditor*>(
        bed.openProduct("", 1, 0, [&](const std::string&, tessiv::Vexa::ControllerListener** cell) {
            return new ProbedEditor(product.path(), cell, 0, 1.0);
        }));
    ASSERT_NE(editor, nullptr);
    CFrame* frame = editor->getEditorFrame();
    const DID version = makeDID(9, 0, 2), skin = makeDID(9, kActiveSlot, 12);
    bed.engine.queueEngineData(version, "1.2.3", nullptr);
    // Slot 0's generic page, filled from its descriptors.
    bed.write("generic_control.xml", "<GUI/>");
    auto infos = std::make_unique<ParameterInfo[]>(2048);
    infos[4].flags = ParameterInfo::FlagFromDescription | ParameterInfo::FlagHostVisible;
    bed.engine.queueEngineData(makeDID(2, 0, 146), "prog.sfz", nullptr);
    bed.engine.queueEngineData(makeDID(2, 0, 153), infos.get(), nullptr);
    editor->idle();
    ASSERT_NE(bed.control(makeDID(0, kActiveSlot, 4)), nullptr);
    editor->scrollView("panel")->setVisible(false);
    auto& cache = XMLGUIBitmapLoader::shared();
    const std::string shared = bed.folder() + "shared.svg", old = bed.folder() + "old.svg";
    // One reference the editor's, one the image view's.
    ASSERT_EQ(cache.referenceCount(shared), 2);
    ASSERT_EQ(cache.referenceCount(old), 2);
    // Were the shared image read again, its new size would show.
    bed.writeImage("shared.svg", 20, 20);

    // The user picks variant 2; the engine reports it at the next refresh.
    CControl* chooser = bed.control(skin);
    ASSERT_NE(chooser, nullptr);
    chooser->setValue(2);
    editor->valueChanged(chooser);
    bed.engine.queueEngineData(skin, "2", nullptr);
    LogCapture log;
    editor->idle();

    EXPECT_EQ(editor->getSkinVariant(), 2);
    EXPECT_EQ(editor->getEditorFrame(), frame);
    EXPECT_EQ(bed.engine.viewChangesDuringUpdate, 0);
    EXPECT_EQ(bed.engine.getViewCount(), 1u);
    EXPECT_EQ(log.count("skin2/main.xml"), 2) << log.text(); // before and after create doc
    ASSERT_NE(editor->scrollView("panel"), nullptr);
    EXPECT_FALSE(editor->scrollView("panel")->isVisible());
    const std::vector<CView*> shown = images(frame);
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_NE(shown[0]->getBackground(), nullptr);
    EXPECT_EQ(shown[0]->getBackground()->getWidth(), 10);
    EXPECT_EQ(cache.referenceCount(shared), 2);
    EXPECT_EQ(cache.referenceCount(old), 0);
    // Only the new GUI's controls are registered; the version text is shown again and
    // the new chooser shows the variant.
    std::vector<CControl*> labels;
    editor->findControls(version, labels);
    ASSERT_EQ(labels.size(), 1u);
    auto* label = dynamic_cast<CTextLabel2*>(labels[0]);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "1.2.3");
    ASSERT_NE(bed.control(skin), nullptr);
    EXPECT_FLOAT_EQ(bed.control(skin)->getValue(), 2.0f);
    EXPECT_EQ(bed.control(skin, 1), nullptr);
    // The page of the new GUI shows what the old one did.
    EXPECT_NE(bed.control(makeDID(0, kActiveSlot, 4)), nullptr);

    // The same variant again rebuilds nothing: a view of the new GUI stays in place.
    CView* kept = frame->getView(0);
    kept->addReference();
    bed.engine.queueEngineData(skin, "2", nullptr);
    editor->idle();
    EXPECT_EQ(kept->getParentView(), frame);
    EXPECT_EQ(log.count("skin2/main.xml"), 2);
    kept->dropReference();

    // A later close and open builds the variant's GUI again.
    editor->close();
    uint64_t window = 0;
    int32_t top = 0;
    EXPECT_TRUE(editor->open(&window, &top, true, 0));
    EXPECT_EQ(images(editor->getEditorFrame()).size(), 1u);
}
