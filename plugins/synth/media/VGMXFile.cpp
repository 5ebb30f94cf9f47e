// The song model as an XML description: TinyXML writes it, the core library's
// streaming markup reader reads it back.
#include "SongModel.h"

#include <TVK/Files.h>
#include <TVK/Paths.h>
#include <TVK/VirtualFile.h>
#include <TVK/XMLFile.h>

#include <tinyxml.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace VGM {

namespace {

std::string hex2(uint8_t v)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02X", v);
    return text;
}

void addMetadata(TiXmlElement& parent, const std::map<std::string, std::string>& metadata)
{
    for (const auto& [name, value] : metadata) {
        // LinkEndChild gives the node to its parent, which frees it later, so nothing is deleted
        // here.
        auto* element = new TiXmlElement("Metadata");
        element->SetAttribute("name", name);
        element->SetAttribute("value", value);
        parent.LinkEndChild(element);
    }
}

// Whole text as a decimal number.
bool decimal(const std::string& text, long long& out)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    out = std::strtoll(text.c_str(), &end, 10);
    // Anything after the digits fails: "44100Hz" stops at the H. By then out has already been
    // overwritten, so a caller must not use it on false.
    return errno == 0 && *end == 0;
}

// Lenient counterpart of decimal: it stops at the first character that doesn't fit and gives 0
// when there are no digits, so in base 10 "12x" is 12 and "x" is 0.
long long leadingNumber(const std::string& text, int base)
{
    return std::strtoll(text.c_str(), nullptr, base);
}

// A tag and its attributes arrive in separate calls. The tag's name waits in pending until
// onElement brings the attributes, or until the next event shows that there are none and settle
// runs it without. The callbacks other than onElement and onError therefore settle first, which
// keeps chips and commands in document order.
class VGMXVisitor final : public tessiv::XMLVisitor {
public:
    explicit VGMXVisitor(size_t commandReservation) : reservation(commandReservation) {}

    SongData data;
    bool failed = false;

    // The reader says nothing when the data ends inside an element: only a document
    // whose root element was opened and closed again is whole.
    bool rootClosed() const { return roots != 0 && openTags.empty(); }

    bool onInstruction(const char*) override
    {
        settle();
        return true;
    }
    bool onOpenTag(const char* name) override
    {
        settle();
        pending = name;
        pendingEmpty = false;
        if (openTags.empty())
            ++roots;
        openTags.emplace_back(name);
        return true;
    }
    bool onEmptyTag(const char* name) override
    {
        settle();
        pending = name;
        pendingEmpty = true;
        if (openTags.empty())
            ++roots;
        return true;
    }
    bool onElement(const tessiv::XMLAttributes& attributes) override
    {
        handle(pending, pendingEmpty, attributes);
        pending.clear();
        return true;
    }
    // The reader reports an attribute-less <W/> as a closing tag: one that closes no
    // open tag of that name is such an empty element.
    bool onCloseTag(const char* name) override
    {
        settle();
        // Only the innermost open tag is compared: inside an open Chip, a reported close of W
        // doesn't match and becomes an empty W command.
        if (!openTags.empty() && openTags.back() == name)
            openTags.pop_back();
        else
            handle(name, true, {});
        return true;
    }
    bool onText(const char*) override
    {
        settle();
        return true;
    }
    bool onError(const char*, uint64_t) override
    {
        failed = true;
        return true;
    }
    // Runs the last tag that got no attribute list.
    void settle()
    {
        if (!pending.empty())
            handle(pending, pendingEmpty, {});
        pending.clear();
    }

private:
    void handle(const std::string& name, bool empty, const tessiv::XMLAttributes& attributes)
    {
        // A Chip counts only as an opening tag and a command only as an empty one; tags of other
        // names or shapes are passed over.
        if (!empty && name == "Chip")
            makeChip(attributes);
        else if (empty && name.size() == 1 && std::strchr("WRDI", name[0]))
            addCommand(name[0], attributes);
    }

    void makeChip(const tessiv::XMLAttributes& attributes)
    {
        std::string type;
        long long clock = 0, rate = 44100;
        for (const auto& [key, value] : attributes) {
            // The id must start with a digit or the chip is dropped, but its number isn't used:
            // the key in data.chips comes from the type name.
            if (key == "id") {
                if (value.empty() || value[0] < '0' || value[0] > '9')
                    return;
            } else if (key == "type") {
                type = value;
            } else if (key == "clock") {
                clock = leadingNumber(value, 10);
            } else if (key == "rate") {
                // The player divides by the rate: none but a positive number is usable.
                if (!decimal(value, rate) || rate <= 0 || rate > INT32_MAX)
                    return;
            }
        }
        int32_t id = chipTypeForName(type);
        if (id == 100)
            return;
        // A second chip of a type moves to a spare id: after 0 come 1 to 3, 4 to 15 move up by 12
        // (4 becomes 16), after 31 come 32 to 35, and after kFirstDACChannel come 85 to 99. For
        // other ids the range 0 to -1 is empty, so the loop doesn't run.
        if (data.chips.count(id)) {
            int32_t first = 0, last = -1;
            if (id == 0)
                first = 1, last = 3;
            else if (id >= 4 && id <= 15)
                first = last = id + 12;
            else if (id == 31)
                first = 32, last = 35;
            else if (id == kFirstDACChannel)
                first = 85, last = 99;
            // Used when no spare id is free. A third chip of type 4 finds 4 and 16 taken and falls
            // back to the chip handled last, whose record exists, so its commands are appended
            // there.
            id = lastChipId;
            for (int32_t candidate = first; candidate <= last; ++candidate)
                if (!data.chips.count(candidate)) {
                    id = candidate;
                    break;
                }
        }
        if (!data.chips.count(id)) {
            ChipRecord r;
            r.id = id;
            r.name = type;
            // vgmxText writes the clock as a signed int, and this cast undoes it: 2147483648 is
            // written as -2147483648 and comes back as 2147483648.
            r.clock = static_cast<uint32_t>(clock);
            r.rate = static_cast<int32_t>(rate);
            r.commands.reserve(reservation);
            data.chips.emplace(id, std::move(r));
        }
        current = id;
        lastChipId = id;
    }

    void addCommand(char kind, const tessiv::XMLAttributes& attributes)
    {
        // Before the first accepted chip there is no record to find, and the command is dropped.
        auto chip = data.chips.find(current);
        if (chip == data.chips.end())
            return;
        ChipCommand c{0, kind, 0, 0, 0};
        // Attributes apply in the order given, so of r and hr, or of v, hv and bv, the last one
        // wins. The casts keep the low 8 bits: a decimal v of 300 becomes 44.
        for (const auto& [key, value] : attributes) {
            if (key == "r")
                c.reg = static_cast<uint8_t>(leadingNumber(value, 10));
            else if (key == "hr")
                c.reg = static_cast<uint8_t>(leadingNumber(value, 16));
            else if (key == "v")
                c.value = static_cast<uint8_t>(leadingNumber(value, 10));
            else if (key == "hv")
                c.value = static_cast<uint8_t>(leadingNumber(value, 16));
            else if (key == "p")
                c.port = static_cast<uint8_t>(leadingNumber(value, 10));
            else if (key == "dt")
                c.dt = static_cast<uint32_t>(std::strtoull(value.c_str(), nullptr, 10));
            else if (key == "bv" && value.size() == 8) {
                c.value = 0;
                // The leftmost character is bit 7: "10000001" gives 0x81. Characters other than 1
                // count as 0.
                for (int bit = 0; bit < 8; ++bit)
                    if (value[bit] == '1')
                        c.value |= uint8_t(0x80 >> bit);
            }
        }
        chip->second.commands.push_back(c);
    }

    size_t reservation;
    std::string pending;
    bool pendingEmpty = false;
    std::vector<std::string> openTags;
    int32_t current = -1;
    int32_t lastChipId = 100;
    int roots = 0;
};

} // namespace

std::string VGMX::vgmxText() const
{
    TiXmlDocument doc;
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    auto* root = new TiXmlElement("VGM");
    root->SetAttribute("version", song.version);
    doc.LinkEndChild(root);
    addMetadata(*root, song.metadata);
    // A running number in the order of the map, not the chip's key; makeChip works the key out
    // again from the type.
    int position = 0;
    for (const auto& [id, chip] : song.chips) {
        auto* element = new TiXmlElement("Chip");
        element->SetAttribute("id", position++);
        element->SetAttribute("type", chip.name);
        element->SetAttribute("clock", static_cast<int>(chip.clock));
        element->SetAttribute("rate", chip.rate);
        if (chip.version)
            element->SetAttribute("version", chip.version);
        root->LinkEndChild(element);
        addMetadata(*element, chip.metadata);
        for (const ChipCommand& c : chip.commands) {
            auto* command = new TiXmlElement(std::string(1, c.kind));
            const bool write = c.kind == 'W' || c.kind == 'R';
            if (write && chip.usesRegister)
                command->SetAttribute("hr", hex2(c.reg));
            if (write)
                command->SetAttribute("hv", hex2(c.value));
            if (write && chip.usesPort)
                command->SetAttribute("p", c.port);
            if (c.dt)
                command->SetAttribute("dt", std::to_string(c.dt));
            element->LinkEndChild(command);
        }
    }
    TiXmlPrinter printer;
    doc.Accept(&printer);
    // TinyXML writes an attribute-less element as "<S />"; the markup reader takes
    // the blank for the start of an attribute list, so write it as "<S/>".
    std::string text = printer.Str();
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The pattern is five characters long, so it finds one-letter names only. TinyXML escapes
        // the opening bracket inside attribute values, so a match is real markup.
        if (text[i] == '<' && i + 5 <= text.size() && text.compare(i + 2, 3, " />") == 0 && text[i + 1] != '/') {
            out.append({'<', text[i + 1], '/', '>'});
            i += 4;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

bool VGMX::writeVGMX(const std::string& target) const
{
    // The text is complete before writeFile is called, so running out of memory while building it
    // leaves the target untouched.
    try {
        const std::string text = vgmxText();
        return writeFile(target, text.data(), text.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The song is collected in the visitor and replaces the member song only after the last check. A
// failure returns song.loaded, which then still speaks of the song held before: true doesn't prove
// that this document was read.
bool VGMX::readVGMXStream(tessiv::VirtualFile& file)
{
    // A tag left open when the data ends gets no report from the reader: refuse a
    // document whose last non-blank byte does not close a tag.
    const int64_t size = file.getSize();
    // Only the last 64 bytes are looked at, so a document ending in 64 or more blanks is refused
    // too.
    const int64_t tail = std::min<int64_t>(size, 64);
    uint8_t bytes[64] = {};
    bool closed = false;
    if (tail > 0 && file.seek(size - tail) && file.read(bytes, uint64_t(tail)) == uint64_t(tail)) {
        for (int64_t i = tail - 1; i >= 0; --i) {
            if (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')
                continue;
            closed = bytes[i] == '>';
            break;
        }
    }
    if (!closed) {
        parseLog += "VGMX: the document ends inside a tag\n";
        return song.loaded;
    }
    if (!file.seek(0))
        return song.loaded;

    tessiv::XMLFile reader;
    VGMXVisitor visitor(commandReservation);
    if (!reader.open(&file) || !reader.parseMarkup(&visitor, 4096))
        return song.loaded;
    // A tag pending at the end has no later event to settle it.
    visitor.settle();
    if (visitor.failed) {
        parseLog += "VGMX: the markup reader refused the document\n";
        return song.loaded;
    }
    if (!visitor.rootClosed()) {
        parseLog += "VGMX: the root element is not closed\n";
        return song.loaded;
    }

    SongData& d = visitor.data;
    for (auto& [id, chip] : d.chips) {
        chip.totalTicks = 0;
        for (const ChipCommand& c : chip.commands)
            chip.totalTicks += c.dt;
    }
    d.trackName = getFileName(file.getName());
    d.loaded = true;
    song = std::move(d);
    return song.loaded;
}

bool VGMX::readVGMXFile(const std::string& target)
{
    path = target;
    std::vector<uint8_t> bytes;
    if (!loadMediaFile(target, bytes, kMaxVGMXFileBytes))
        return song.loaded;
    tessiv::VirtualRAMFile file(bytes.data(), bytes.size(), target);
    return readVGMXStream(file);
}

} // namespace VGM
