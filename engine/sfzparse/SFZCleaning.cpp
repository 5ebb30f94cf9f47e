/*
 * Prepares split sections for parsing in two passes that must run in this order.
 * cleanSectionOpcodes cuts the body text into an opcode map with canonical names;
 * collectSampleFiles then rewrites the sample entries of that map and gathers the files they name.
 * Cleaning again afterwards would rebuild the maps from the bodies and lose the rewritten paths.
 * The second pass depends on section order, since a control section's hints hold for the sections
 * after it.
 */
#include "SFZCleaning.h"

#include "SFZValueReaders.h"
#include "SourceManager.h"

#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/Strings.h>

#include <cctype>

namespace tessiv::Vexa {

// Copies the name while swapping digit runs for "&". For "cutoff2_oncc74" the result is
// "cutoff&_oncc&" with indices 2 and 74, cc 74, and 74 added to the controllers. The name is only
// replaced at the very end, so a failure leaves it intact, but indices may then be partly filled.
bool normalizeOpcodeName(OpcodeIndices& indices, std::string& name, std::set<uint16_t>& controllers)
{
    std::string out;
    out.reserve(name.size());
    char previous = 0;
    size_t i = 0;
    while (i < name.size()) {
        const char c = name[i];
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            out += c;
            previous = c;
            ++i;
            continue;
        }
        uint64_t n = 0;
        bool tooLarge = false;
        for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i) {
            n = n * 10 + static_cast<uint64_t>(name[i] - '0');
            if (n > 0x7FFFFFFFu) {
                tooLarge = true;
                n = 0x7FFFFFFFu; // keeps the loop bounded; the name fails below
            }
        }
        if (tooLarge)
            return false;
        indices.index[indices.count] = static_cast<int32_t>(n);
        // The fourth number is stored before the name is refused, so index needs room for four.
        if (++indices.count == 4)
            return false;
        // The letter just before the digits decides: a run after "c" is a controller number,
        // whatever the rest of the name says.
        if (previous == 'c') {
            if (n > 2047)
                return false;
            indices.cc = static_cast<uint16_t>(n);
            controllers.insert(static_cast<uint16_t>(n));
        }
        out += '&';
        // The character after the run becomes the previous one once copied.
    }
    if (indices.count > 0)
        name = out;
    return true;
}

// Splits each body at its equals signs. In "sample=My Piano.wav lokey=36" the search runs back
// from the second "=" to the space before "lokey", so the value is "My Piano.wav" and the next
// name starts after that space. With no space in between, as in "a=b=c", the rest of the body is
// the value.
void cleanSectionOpcodes(SFZFile& file, std::vector<SFZSection>& sections, std::string& log)
{
    for (size_t i = 0; i < sections.size(); ++i) {
        SFZSection& section = sections[i];
        const std::string& body = section.body;
        OpcodeMap map;
        // Walks the body by position: cutting a working copy per opcode is quadratic on long lines.
        size_t at = 0;
        while (at < body.size()) {
            const size_t p = body.find('=', at);
            if (p == std::string::npos)
                break;
            std::string name;
            trimWhitespace(body.substr(at, p - at), name);
            std::string lname;
            toLowerCase(name, lname);

            const size_t start = p + 1;
            const size_t q = body.find('=', start);
            size_t valueEnd = body.size();
            bool toEnd = true;
            if (q != std::string::npos) {
                // Only a space separates a value from the next name; the value may hold spaces.
                for (size_t s = q; s > start; --s)
                    if (body[s - 1] == ' ') {
                        valueEnd = s - 1;
                        toEnd = false;
                        break;
                    }
            }
            std::string value;
            trimWhitespace(body.substr(start, valueEnd - start), value);

            OpcodeIndices indices;
            indices.section = i;
            std::string canonical = lname;
            // An opcode with an empty value, an empty name or a name of 80 or more characters is
            // logged and dropped; the walk goes on with the next one. The value keeps its case,
            // because paths and labels need it.
            if (!value.empty() && !lname.empty() && lname.size() < 80 &&
                normalizeOpcodeName(indices, canonical, file.controllersUsed))
                map.emplace(canonical, OpcodeEntry{indices, value});
            else
                log += "Section#" + std::to_string(i) + ": <" + section.header + "> cleaning opcode (" + lname +
                       ") failed\n";
            if (toEnd)
                break;
            at = valueEnd + 1;
        }
        section.opcodes = std::move(map);
    }
}

namespace {

const OpcodeEntry* first(const SFZSection& section, const char* name)
{
    const auto it = section.opcodes.find(name);
    return it == section.opcodes.end() ? nullptr : &it->second;
}

struct Hints {
    std::string defaultPath;
    int32_t loadMethod = 0;
    double maxSpeed = 8.0;
    std::string md5;
};

void readControl(SFZFile& file, const SFZSection& section, Hints& hints)
{
    // Starts from the defaults, so a control section cancels the hints of the one before it,
    // including those it does not repeat.
    hints = Hints{};
    file.raiseLevel(1);
    if (const OpcodeEntry* e = first(section, "default_path"))
        hints.defaultPath = VKTSConv(e->value, file.textEncoding);
    if (const OpcodeEntry* e = first(section, "hint_max_speed")) {
        file.raiseLevel(2);
        double v = hints.maxSpeed;
        // The number read counts even when text follows it.
        if (stringToDouble(e->value.c_str(), &v) || !e->value.empty())
            hints.maxSpeed = v;
    }
    // The order matters: when both are present and readable, hint_load_method overrides
    // hint_ram_based.
    for (const char* name : {"hint_ram_based", "hint_load_method"})
        if (const OpcodeEntry* e = first(section, name)) {
            file.raiseLevel(2);
            int64_t v = 0;
            if (readInteger(e->value, v))
                hints.loadMethod = static_cast<int32_t>(low32(v));
        }
}

} // namespace

// With direction=reverse, "a.wav" becomes "*reverse|a.wav" (the value is the prefix); with
// oscillator=on it becomes "*oscillator|a.wav" (the name is). The trigger's value must match
// exactly, including case.
void applySampleModeOpcode(SFZFile& file, const char* trigger, const char* value, bool useName,
                           SFZSection& section)
{
    const OpcodeEntry* t = first(section, trigger);
    if (!t || t->value != value)
        return;
    file.raiseLevel(1);
    const auto it = section.opcodes.find("sample");
    if (it == section.opcodes.end())
        return;
    // Copied first, because erase invalidates the iterator and the entry it points to.
    OpcodeEntry entry = it->second;
    entry.value = std::string("*") + (useName ? trigger : value) + "|" + entry.value;
    section.opcodes.erase(it);
    // Filed after any other sample entries of the section.
    section.opcodes.emplace("sample", std::move(entry));
}

// The default path is a plain text prefix with no separator added: "Samples/Piano_" and "c4.wav"
// give "Samples/Piano_c4.wav". It was already converted from the file's encoding in readControl,
// so only the value is converted here.
std::string makeSamplePath(const SFZFile& file, const std::string& value, const std::string& defaultPath)
{
    std::string path;
    toForwardSlashes(defaultPath + VKTSConv(value, file.textEncoding), path);
    if (isRelativePath(path))
        path = file.sampleFolder + path;
    return path;
}

void collectSampleFiles(SFZFile& file, std::vector<SFZSection>& sections, SourceFileSet& set)
{
    Hints hints;
    for (SFZSection& section : sections) {
        if (section.header == "effect" || section.header == "midi")
            continue;
        if (section.header == "control") {
            readControl(file, section, hints);
            continue;
        }
        // These run before the lookup below because they replace the sample entry, which would
        // leave an earlier iterator dangling.
        applySampleModeOpcode(file, "oscillator", "on", true, section);
        applySampleModeOpcode(file, "waveguide", "on", true, section);
        applySampleModeOpcode(file, "direction", "reverse", false, section);

        const auto it = section.opcodes.find("sample");
        if (it == section.opcodes.end())
            continue;
        std::string& value = it->second.value;
        // Too short to be a usable name: the entry stays in the map as it was and adds no file to
        // the set.
        if (value.size() < 3) {
            logError("sample=", value, " too small right side");
            continue;
        }
        std::string finalText;
        if (value[0] == '*') {
            // A bare generator name such as "*sine" gets no folder. With a bar, the part before it
            // is kept and only the part after it becomes a path.
            const size_t bar = value.find('|');
            if (bar == std::string::npos)
                finalText = VKTSConv(value, file.textEncoding);
            else
                finalText = value.substr(0, bar) + "|" + makeSamplePath(file, value.substr(bar + 1), hints.defaultPath);
        } else {
            finalText = makeSamplePath(file, value, hints.defaultPath);
            if (const OpcodeEntry* md5 = first(section, "md&"))
                hints.md5 = md5->value;
        }
        // The first section to name a file fixes its load mode and speed; later sections with
        // other hints do not change them.
        if (!set.m_uniqueFiles.count(finalText)) {
            SourceFileInfo info;
            info.loadMode = hints.loadMethod;
            info.maxPitch = hints.maxSpeed;
            info.text = hints.md5;
            set.m_uniqueFiles.emplace(finalText, std::move(info));
        }
        // Written back for repeated files too, so the section's value is the same text as its key
        // in the set.
        value = finalText;
    }
}

} // namespace tessiv::Vexa
