// A session's "GUI" element into a product editor: the input is read as XML and its
// root handed to the editor's restore (tab, preset menus, pages, panel states, active
// slots), then the editor's state is written again. One editor, built once over a GUI
// file with a tab view, paged strips and expanding panels, serves every input.
#include "OffscreenPlatformFrame.h"
#include "XMLGUIEditor.h"

#include <tinyxml.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

// fontconfig keeps its caches for the process's life; the core library's PortMidi
// suppression is replaced by this one, so it is named again.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:find_default_device\n";
}

namespace {

const char* kGui = R"(<GUI w="400" h="300" backgroundColor="#000000FF">
<TabView x="0" y="0" w="400" h="300"><Pane/><Pane/><Pane/></TabView>
<KV01ScrollViewPageController name="pages" x="0" y="0" w="100" h="20" scrollViewName="strip" circleEdit="1"
  showPageName="1" showPageNameType="3"><PageName name="A"/><PageName name="B"/></KV01ScrollViewPageController>
<KV01ScrollViewPageController name="menu" x="0" y="30" w="100" h="20" scrollViewNames="strip;wide"
  showPageName="1" showPageNameType="2"><PageName name="A"/><PageName name="B"/></KV01ScrollViewPageController>
<ScrollView name="strip" x="0" y="60" w="100" h="40" internalwidth="300" internalheight="40"/>
<ScrollView name="wide" x="0" y="110" w="300" h="40" internalwidth="100" internalheight="40"/>
<KV01ExpandingViews name="drums" x="0" y="160" w="200" h="130" margin_y="2" numColumns="2">
  <KV01ExpandingView x="0" y="0" w="90" h="20">
    <OnOffButton param="5" role="viewStateChange" x="0" y="0" w="10" h="10"/>
    <ExpandedView x="0" y="0" w="90" h="60" viewState="1"/>
    <ExpandedView x="0" y="0" w="90" h="40" viewState="-1"/>
  </KV01ExpandingView>
  <KV01ExpandingView x="0" y="0" w="90" h="20">
    <OnOffButton param="6" role="viewStateChange" x="0" y="0" w="10" h="10"/>
    <ExpandedViewSize x="0" y="0" w="90" h="50" viewState="2"/>
  </KV01ExpandingView>
  <KV01ExpandingView x="0" y="0" w="90" h="20"/>
</KV01ExpandingViews>
</GUI>
)";

struct Bed {
    Bed()
    {
        folder = std::filesystem::temp_directory_path() / ("gui-state-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "gui.xml") << kGui;
        std::ofstream(folder / "Product.xml")
            << "<Setup><Property name=\"vendor\" value=\"Tessiv\"/><Property name=\"product\" value=\"Fuzz\"/>"
               "<Property name=\"productID\" value=\"1999\"/><Property name=\"supportURL\" value=\"https://x\"/><Property name=\"guiPath\" value=\"gui.xml\"/><Multi><Slot id=\"0\"/><Slot id=\"1\"/><Slot id=\"2\"/>"
               "</Multi><Effects><Effect name=\"*Tessiv.ProbeDelay|-\" bus=\"audio_aux0\"/></Effects></Setup>";
        editor = std::make_unique<XMLGUIEditor>((folder / "Product.xml").string(), &cell, 0, 1.0);
        editor->platformFactory = [](const CRect& r) {
            return std::make_unique<OffscreenPlatformFrame>(int(r.getWidth()), int(r.getHeight()));
        };
        uint64_t window = 0;
        int32_t top = 0;
        if (!editor->hasDocument() || !editor->open(&window, &top, true, 0)) {
            std::fprintf(stderr, "the editor did not open over %s (document %d)\n", folder.c_str(), int(editor->hasDocument()));
            std::abort();
        }
    }
    ~Bed()
    {
        editor.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    tessiv::Vexa::ControllerListener* cell = nullptr;
    std::unique_ptr<XMLGUIEditor> editor;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Bed bed;
    // The engine hands over only elements of sessions it could load (256 levels at
    // most); a longer input would fuzz the XML reader's recursion, not the restore.
    if (size > 8192)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    TiXmlDocument document;
    document.Parse(text.c_str());
    if (const TiXmlElement* root = document.RootElement())
        bed.editor->readState(root);
    TiXmlElement saved("GUI");
    bed.editor->writeState(&saved, 0);
    return 0;
}
