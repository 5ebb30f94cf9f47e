/*
 * Runs a GUI editor without a window or a real engine and keeps what it sends for the test to
 * inspect. The editor is built on the engine cell, so its values and commands land in the engine's
 * vectors, while data for the editor waits in two queues until updateViews hands it to each view.
 * A test writes its files first and then opens an editor on them; opening ends by adding the
 * editor to the engine's views. The destructor goes the other way: it takes the view out, destroys
 * the editor and then removes the folder.
 */
#include "EditorTestBed.h"

#include "OffscreenPlatformFrame.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tessiv::test {

float RecordingEngine::setValue(uint64_t did, float value)
{
    values.emplace_back(did, value);
    return 0;
}

bool RecordingEngine::onCTRLCommand(uint64_t did, const vktstring& text, const vktstring& value, int64_t number)
{
    // Recorded before it is answered, so a refused command is in the list too.
    commands.push_back({did, text, value, number});
    // As the engine does: the block of the key text, written where number points.
    if (text == "getCustomData" && number != 0)
        *reinterpret_cast<tessiv::Vexa::CustomData**>(static_cast<uintptr_t>(number)) = block(value);
    return text != refusedCommand;
}

tessiv::Vexa::CustomData* RecordingEngine::block(const std::string& key)
{
    tessiv::Vexa::CustomDataKey address;
    if (!address.parse(key))
        return nullptr;
    return customData.getCustomData(nullptr, address);
}

void RecordingEngine::queueEngineData(DID did, const void* data, const void* extra)
{
    pendingPushes.push_back([did, data, extra](tessiv::Vexa::View* view) { view->onEngineData(did, data, extra); });
}

void RecordingEngine::queueCustomData(DID context, tessiv::Vexa::CustomDataClient* sender, const std::string& key,
                                      uint32_t kind, int32_t argument)
{
    tessiv::Vexa::CustomDataKey address;
    address.parse(key);
    // Looked up when queued, not when pushed. A bad key is still queued, with a null block in its
    // address.
    address.block = block(key);
    pendingPushes.push_back([=](tessiv::Vexa::View* view) {
        if (view->receivesCustomData())
            view->onCustomData(context, sender, address, kind, argument);
    });
}

void RecordingEngine::updateViews()
{
    // Both queues are emptied before a view is called: what a view queues during the push waits
    // for the next call instead of growing the list being walked.
    auto blocks = std::move(pendingBlocks);
    pendingBlocks.clear();
    auto pushes = std::move(pendingPushes);
    pendingPushes.clear();
    m_updating = true;
    // One view takes all blocks, then all pushes, before the next view's turn. The size handed
    // over counts floats, not bytes.
    for (size_t i = 0; i < m_views.size(); ++i) {
        for (auto& [did, block] : blocks)
            m_views[i].view->setParameters(did, block.data(), int32_t(block.size()));
        for (auto& push : pushes)
            push(m_views[i].view);
    }
    m_updating = false;
}

bool RecordingEngine::addView(tessiv::Vexa::View* view)
{
    viewChangesDuringUpdate += m_updating ? 1 : 0;
    return Model::addView(view);
}

bool RecordingEngine::removeView(tessiv::Vexa::View* view)
{
    viewChangesDuringUpdate += m_updating ? 1 : 0;
    return Model::removeView(view);
}

std::vector<std::string> RecordingEngine::commandTexts() const
{
    std::vector<std::string> out;
    // Text "load", argument "a" and number 3 give "load a 3"; an empty argument leaves two spaces
    // between text and number.
    for (const Command& c : commands)
        out.push_back(c.text + " " + c.argument + " " + std::to_string(c.number));
    return out;
}

EditorTestBed::EditorTestBed()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/editor-XXXXXX";
    // mkdtemp replaces the X's in pattern itself, so pattern holds the folder's real name by the
    // time it is copied.
    m_folder = mkdtemp(pattern.data()) ? pattern + "/" : std::string();
    writeImage("back.svg", 300, 200);
}

std::string blackGui(const std::string& body, int width, int height)
{
    return "<GUI w=\"" + std::to_string(width) + "\" h=\"" + std::to_string(height) +
           "\" backgroundColor=\"#000000FF\">\n" + body + "\n</GUI>\n";
}

std::string EditorTestBed::gui(const std::string& body, const std::string& rootExtra)
{
    return "<GUI w=\"300\" h=\"200\" image=\"back.svg\"" + rootExtra + ">\n" + body + "</GUI>\n";
}

XMLGUIEditorBase* EditorTestBed::openGui(const std::string& body, const std::string& rootExtra)
{
    write("gui.xml", gui(body, rootExtra));
    return openGeneric("gui.xml");
}

CControl* EditorTestBed::control(DID did, size_t n) const
{
    std::vector<CControl*> found;
    if (editor)
        editor->findControls(did, found);
    return n < found.size() ? found[n] : nullptr;
}

EditorTestBed::~EditorTestBed()
{
    if (editor)
        engine.removeView(editor.get());
    editor.reset();
    std::error_code ignored;
    // This overload reports a failure through the error code instead of throwing out of a
    // destructor.
    std::filesystem::remove_all(m_folder, ignored);
}

void EditorTestBed::write(const std::string& name, const std::string& text) const
{
    // The stream is a temporary that closes at the end of this statement, so the text is in the
    // file before the caller opens it.
    std::ofstream(m_folder + name) << text;
}

void EditorTestBed::writeImage(const std::string& name, int width, int height, const char* fill) const
{
    write(name, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
                    std::to_string(height) + "\"><rect width=\"" + std::to_string(width) + "\" height=\"" +
                    std::to_string(height) + "\" fill=\"" + fill + "\"/></svg>\n");
}

void EditorTestBed::writePNG(const std::string& name, int width, int height, int grey) const
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    // Cairo takes colours from 0 to 1: the default grey of 128 becomes about 0.502.
    cairo_set_source_rgb(cr, grey / 255.0, grey / 255.0, grey / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, (m_folder + name).c_str());
    cairo_surface_destroy(surface);
}

bool EditorTestBed::openOffscreen(bool expectOpen)
{
    editor->platformFactory = [](const CRect& r) {
        return std::make_unique<OffscreenPlatformFrame>(int(r.getWidth()), int(r.getHeight()));
    };
    uint64_t window = 0;
    int32_t top = 0;
    const bool opened = editor->open(&window, &top, true, 0);
    EXPECT_EQ(opened, expectOpen);
    // Reached whatever open answered, since EXPECT does not end the function.
    engine.addView(editor.get());
    return opened;
}

XMLGUIEditorBase* EditorTestBed::openGeneric(const std::string& name, bool expectOpen, double zoom)
{
    editor = std::make_unique<XMLGUIEditorBase>(m_folder + name, &cell, true);
    // Null for the caller, but the editor member stays set, so a test can still look at an editor
    // without a document.
    if (!editor->hasDocument())
        return nullptr;
    editor->setZoomFactor(float(zoom));
    openOffscreen(expectOpen);
    return editor.get();
}

XMLGUIEditor* EditorTestBed::openProduct(const std::string& guiName, int slots, int effects, const ProductMaker& make)
{
    std::string multi;
    for (int i = 0; i < slots; ++i)
        multi += "<Slot id=\"" + std::to_string(i) + "\"/>";
    std::string effectList;
    for (int i = 0; i < effects; ++i)
        effectList += "<Effect name=\"*Tessiv.ProbeDelay|-\" bus=\"audio_aux" + std::to_string(i) + "\"/>";
    write("Product.xml", "<Setup><Property name=\"vendor\" value=\"Tessiv\"/><Property name=\"product\" value=\"Bed\"/>"
                         "<Property name=\"productID\" value=\"1999\"/><Property name=\"supportURL\" value=\"https://x\"/>"
                         "<Property name=\"guiPath\" value=\"" + guiName + "\"/><Multi>" + multi + "</Multi><Effects>" +
                         effectList + "</Effects></Setup>");
    XMLGUIEditor* product = make ? make(m_folder + "Product.xml", &cell) : new XMLGUIEditor(m_folder + "Product.xml", &cell, 0, 1.0);
    // The bed owns the product editor from here, so it is destroyed with the bed even when null is
    // returned below.
    editor.reset(product);
    if (!product->hasDocument() || !openOffscreen(true))
        return nullptr;
    return product;
}

} // namespace tessiv::test
