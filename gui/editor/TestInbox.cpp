// A test aid: with TESSIV_GUI_TEST_INBOX naming a folder, the host's idle calls (and
// every eighth timer idle) answer the request files there ("*.req", regular files, in
// name order, one line each) with "*.ans" files and delete the requests. Requests:
//   registry                      every registration (describeRegistry)
//   custom-data KEY [SLOT]        the header and the bytes of a slot's block
//   set-custom-data KEY SLOT FILE the file becomes the block's payload
//   load-program SLOT BANK PATH   the engine loads the program into the instrument slot,
//                                 as the file menu asks it
//   drop-files X Y PATH...        the frame gets a drop of those files (paths without
//                                 white space) at (X, Y), as from the window system
//   drop-text X Y TEXT            the same with one text item (the rest of the line)
//   zoom RATIO                    the editor takes the zoom ratio (0.25 to 8), as from
//                                 its zoom menu
//   destinations                  the active slot's modulation destinations, a line
//                                 "inert=0|1 name=NAME" each, inert as the acting rules
//                                 find it for the slot's values, and a line
//                                 "modflags=N name=NAME" each, its modulation flags
//   add-link SOURCE DESTINATION   a new link by the code names, as a source's assign
//                                 menu makes it (the editor's defaults for the row)
// Builds without tests leave all of it out.
#include "XMLGUIEditor.h"

#ifdef TESSIV_TEST_AIDS

#include "CDragContainer.h"
#include "KV01ModulationLinksDataSourceLists.h"
#include "ModulationLinksDataSources.h"
#include "ModulationLinksHandle.h"
#include "SlotState.h"

#include <TVK/ParameterInfo.h>

#include <TVK/Log.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr uint16_t kCustomDataContext = 152; // DID_CUSTOM_DATA

bool readSlot(const std::string& word, uint16_t fallback, uint16_t& slot)
{
    if (word.empty()) {
        slot = fallback;
        return true;
    }
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 10);
    if (*end || v < 0 || v > 0xFFFF)
        return false;
    slot = uint16_t(v);
    return true;
}

// The items of a drop request, read as the X11 window's own drag container hands them.
class InboxDrag : public CDragContainer {
public:
    InboxDrag(std::vector<std::string> items, std::int32_t type) : m_items(std::move(items)), m_type(type) {}
    void* first(std::int32_t& size, std::int32_t& type) override
    {
        m_index = 0;
        return item(size, type);
    }
    void* next(std::int32_t& size, std::int32_t& type) override
    {
        ++m_index;
        return item(size, type);
    }
    std::int32_t getType(std::int32_t index) const override
    {
        return index >= 0 && index < getCount() ? m_type : kError;
    }
    std::int32_t getCount() const override { return std::int32_t(m_items.size()); }

private:
    void* item(std::int32_t& size, std::int32_t& type)
    {
        size = 0;
        type = kError;
        if (m_index >= m_items.size())
            return nullptr;
        type = m_type;
        size = std::int32_t(m_items[m_index].size());
        return m_items[m_index].data();
    }
    std::vector<std::string> m_items;
    std::int32_t m_type;
    std::size_t m_index = 0;
};

} // namespace

void XMLGUIEditor::runTestInbox()
{
    if (!inbox.asked && (++inbox.ticks & 7) != 0)
        return;
    const char* folder = std::getenv("TESSIV_GUI_TEST_INBOX");
    if (!folder || !*folder)
        return;
    if (inbox.path != folder || inbox.descriptor < 0) {
        if (inbox.descriptor >= 0)
            ::close(inbox.descriptor);
        inbox.path = folder;
        inbox.descriptor = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        inbox.stamp = -1;
    }
    struct stat folderInfo {};
    if (inbox.descriptor < 0 || ::fstat(inbox.descriptor, &folderInfo) != 0)
        return;
    if (folderInfo.st_nlink == 0) {
        // Removed: a folder made again under that name is opened at the next idle.
        ::close(inbox.descriptor);
        inbox.descriptor = -1;
        return;
    }
    // A folder whose entries did not change since the last look holds no new request.
    // Its time stamp is coarse: a request made within the tick of the last look keeps
    // the stamp, so a folder changed in the last two seconds is read all the same.
    const int64_t stamp = int64_t(folderInfo.st_mtim.tv_sec) * 1000000000 + folderInfo.st_mtim.tv_nsec;
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t age = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec - stamp;
    if (stamp == inbox.stamp && (age < 0 || age > 2000000000))
        return;
    inbox.stamp = stamp;
    std::error_code error;
    std::vector<std::string> requests;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string path = entry.path().string();
        struct stat info {};
        if (entry.path().extension() == ".req" && ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            requests.push_back(path);
    }
    std::sort(requests.begin(), requests.end());
    for (const std::string& path : requests) {
        std::string line;
        std::getline(std::ifstream(path) >> std::ws, line);
        const std::string answer = answerTestRequest(line);
        const std::string out = path.substr(0, path.size() - 4) + ".ans";
        const std::string part = out + ".part";
        std::ofstream(part, std::ios::trunc) << answer;
        std::rename(part.c_str(), out.c_str());
        std::remove(path.c_str());
    }
}

std::string XMLGUIEditor::answerTestRequest(const std::string& line)
{
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "registry")
        return describeRegistry() + "ok\n";
    if (verb == "destinations") {
        if (!m_instrumentSlots || m_activeInstrumentSlot >= m_instrumentSlotCount)
            return "error no instrument slot\n";
        std::string out;
        for (const ParameterInfo& info : m_instrumentSlots[m_activeInstrumentSlot].parameterInfos)
            if (info.name && info.name[0] && info.auxWord != 0) {
                const std::string name = info.name;
                out += std::string("inert=") + (destinationActs(name) ? "0" : "1") + " name=" + name + "\n";
                out += "modflags=" + std::to_string(unsigned(info.auxWord)) + " name=" + name + "\n";
            }
        return out + "ok\n";
    }
    if (verb == "add-link") {
        std::string source, destination;
        in >> source;
        std::getline(in >> std::ws, destination);
        ModulationLinksDataSources* set = m_modulationLinksSets.current();
        std::uint32_t sourceCode = 0, destinationCode = 0;
        if (!set || !set->sources->codeForName(source, sourceCode)
            || !set->destinations->codeForName(destination, destinationCode))
            return "error add-link needs a SOURCE and a DESTINATION the lists hold\n";
        set->handle->addLink(sourceCode, destinationCode);
        return "ok\n";
    }
    if (verb == "load-program") {
        unsigned slot = 0;
        int bank = 0;
        std::string path;
        if (!(in >> slot >> bank) || !std::getline(in >> std::ws, path) || path.empty() || slot >= m_instrumentSlotCount)
            return "error load-program needs SLOT BANK PATH\n";
        sendCommand(makeDID(2, uint16_t(slot), 0), "load", path, bank);
        return "ok\n";
    }
    if (verb == "zoom") {
        double ratio = 0;
        if (!(in >> ratio) || !(ratio >= 0.25 && ratio <= 8))
            return "error zoom needs a ratio from 0.25 to 8\n";
        setZoomRatio(ratio);
        return "ok\n";
    }
    if (verb == "drop-files" || verb == "drop-text") {
        const bool files = verb == "drop-files";
        double x = 0, y = 0;
        std::vector<std::string> items;
        if (in >> x >> y) {
            if (files) {
                for (std::string path; in >> path;)
                    items.push_back(path);
            } else {
                std::string text;
                std::getline(in >> std::ws, text);
                if (!text.empty())
                    items.push_back(text);
            }
        }
        if (items.empty())
            return "error " + verb + " needs X Y " + (files ? "PATH...\n" : "TEXT\n");
        if (!frame)
            return "error no frame\n";
        auto* drag = new InboxDrag(std::move(items), files ? CDragContainer::kFile : CDragContainer::kUnicodeText);
        const std::int32_t result = frame->onDrop(drag, CPoint(x, y));
        drag->dropReference();
        return "drop=" + std::to_string(result) + "\nok\n";
    }
    if (verb != "custom-data" && verb != "set-custom-data")
        return "error unknown request " + verb + "\n";
    std::string key, slotWord;
    in >> key >> slotWord;
    uint16_t slot = 0;
    if (key.empty() || !readSlot(slotWord, m_activeInstrumentSlot, slot))
        return "error " + verb + " needs KEY" + (verb == "custom-data" ? " [SLOT]\n" : " SLOT FILE\n");
    if (!engine())
        return "error no engine\n";
    tessiv::Vexa::CustomData* block = nullptr;
    sendCommand(makeDID(2, slot, kCustomDataContext), "getCustomData", key,
                int64_t(reinterpret_cast<uintptr_t>(&block)));
    if (!block)
        return "error no block for " + key + "\n";
    const size_t capacity = tessiv::Vexa::CustomData::allocationSize(block->type);
    if (verb == "set-custom-data") {
        std::string file;
        std::getline(in >> std::ws, file);
        std::ifstream source(file, std::ios::binary);
        if (file.empty() || !source)
            return "error cannot read " + file + "\n";
        const std::vector<char> bytes((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
        const size_t room = capacity - tessiv::Vexa::kCustomDataHeaderSize;
        if (bytes.size() > room) {
            logError("set-custom-data ", key, ": ", bytes.size(), " bytes do not fit the block's ", room);
            return "error " + std::to_string(bytes.size()) + " bytes do not fit " + std::to_string(room) + "\n";
        }
        // The header stays; the payload and its size change, and the clients hear of
        // it as of a load.
        std::memcpy(block->payload(), bytes.data(), bytes.size());
        block->size = int32_t(tessiv::Vexa::kCustomDataHeaderSize + bytes.size());
        tessiv::Vexa::notifyChanged(block, nullptr, 1, 0);
        return "ok\n";
    }
    std::ostringstream out;
    out << "type=" << block->type << "\nsize=" << block->size << "\nversion=" << block->version
        << "\nflags=" << block->flags << "\ndata=";
    const size_t size = std::min<size_t>(block->size > 0 ? size_t(block->size) : 0, capacity);
    const auto* bytes = reinterpret_cast<const uint8_t*>(block);
    char hex[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        out << hex;
    }
    out << "\nok\n";
    return out.str();
}

XMLGUIEditor::InboxFolder::~InboxFolder()
{
    if (descriptor >= 0)
        ::close(descriptor);
}

#else

void XMLGUIEditor::runTestInbox() {}
std::string XMLGUIEditor::answerTestRequest(const std::string&) { return {}; }
XMLGUIEditor::InboxFolder::~InboxFolder() = default;

#endif
