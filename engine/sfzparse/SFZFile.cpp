/*
 * Loads an SFZ text into regions, effects, curves and the lookup index, and reports what it could
 * not use. load runs in fixed stages: preprocess the text, split it into sections, clean their
 * opcodes, collect and open the sample files, parse the sections, then finish the regions. A text
 * without usable sections ends the load early, while bad opcodes and missing samples are just
 * reported. appendBounded limits the messages that sections add, and countRepeatedLines folds
 * repeats. opened is set at the very end of load and decides whether the destructor calls close.
 */
#include "SFZFile.h"

#include "SFZCleaning.h"
#include "SFZLoadContext.h"
#include "SFZPreprocessor.h"
#include "SFZRegionOpcodes.h"
#include "SFZSections.h"
#include "SourceManager.h"

#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/TimeUtil.h>

#include <sys/stat.h>

#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tessiv::Vexa {

namespace {

// Message-table entries of a load.
constexpr int kMajorError = 35;
constexpr int kMinorError = 36;
constexpr int kNoSoundAsset = 37;
// Code 3 reads entry 43; code 8 gives 48, the same entry as kAddressSpace.
constexpr int kFirstProblem = 40; // + problem code
constexpr int kLastProblem = 12;
constexpr int kAddressSpace = 48;

// The first line of a load's messages, for the one log line that says why it failed.
std::string firstLine(const std::string& text)
{
    const std::string line = text.substr(0, text.find('\n'));
    return line.empty() ? std::string("unreadable") : line;
}

constexpr int32_t kProblemNotFound = 3;
constexpr int32_t kProblemAddressSpace = 8;

// Files with more sections than this report their progress.
constexpr size_t kQuietSections = 512;
// A longer log is cut for the caller: 600 characters become the first 490 and three dots.
constexpr size_t kMaxParseLog = 512;
constexpr size_t kParseLogKept = 490;

constexpr int32_t kWaveUnset = -1;
constexpr int32_t kWaveDefault = 12;

// The file part of a source name: the text after "|" for "*kind|path", none for
// other generated names.
std::string sourcePath(const std::string& name)
{
    if (name.empty() || name[0] != '*')
        return name;
    // "*kind|a.wav" gives "a.wav". A generated name without a bar gives an empty string, which
    // isUnreadableEntry lets pass, so it stays among the files to open.
    const size_t bar = name.find('|');
    return bar == std::string::npos ? std::string() : name.substr(bar + 1);
}

// Something is there, but it is no file to read: a FIFO would block the reader
// and a device would never end. Missing files are reported later, as not found.
bool isUnreadableEntry(const std::string& path)
{
    return !path.empty() && !isRegularFileOrAbsent(path, "sample file");
}

// Times count from the start of the load, not from the previous mark.
class StageClock {
public:
    explicit StageClock(double start) : m_start(start) {}
    void mark(SFZFile& file, int stage)
    {
        file.stageTimes[static_cast<size_t>(stage)] = getWallClockSeconds() - m_start;
        logInfo("open time:", stage, ":", file.stageTimes[static_cast<size_t>(stage)]);
    }

private:
    double m_start;
};

// Controller maps are compared by their size alone, so definitions that differ just in a
// controller's depth pass as the same.
bool sameGlobalLFO(const SFZLFODef& a, const SFZLFODef& b)
{
    return a.scope == b.scope && a.freq == b.freq && a.phase == b.phase && a.subCount == b.subCount &&
           a.freqCC.size() == b.freqCC.size() &&
           a.delayCC.size() == b.delayCC.size() && a.fadeCC.size() == b.fadeCC.size() &&
           a.phaseCC.size() == b.phaseCC.size();
}

bool sameGlobalEnvelope(const SFZEGDef& a, const SFZEGDef& b)
{
    return a.scope == b.scope && a.delay == b.delay && a.attack == b.attack && a.hold == b.hold &&
           a.decay == b.decay && a.sustain == b.sustain && a.release == b.release &&
           a.targets.size() == b.targets.size();
}

// Definitions with a scope are shared by every voice: the first one of an index
// wins, a different later one is reported.
template <class Def, class Same>
void collectGlobal(std::map<uint16_t, Def>& table, const std::map<uint16_t, Def>& defs, const char* kind, Same same,
                   std::string& log)
{
    for (const auto& [number, def] : defs) {
        if (def.scope == 0)
            continue;
        auto [it, added] = table.try_emplace(number, def);
        if (!added && !same(it->second, def))
            appendBounded(log, kind + std::to_string(number) + " has two different global definitions");
    }
}

} // namespace

void SFZRegionIndex::clear()
{
    for (KeyMap& map : triggers)
        map.clear();
    keyswitchRange.clear();
    startCC.clear();
    stopCC.clear();
    groups.clear();
    controllers.clear();
    curves.clear();
}

SFZFile::SFZFile(std::string filePath, SFZDefines fileDefines) : path(std::move(filePath)), defines(std::move(fileDefines))
{
    if (!path.empty())
        sampleFolder = getParentFolder(path) + "/";
}

SFZFile::~SFZFile()
{
    if (opened)
        close();
}

void SFZFile::close()
{
    const double start = getWallClockSeconds();
    index.clear();
    regions.clear();
    effects.clear();
    opcodeLevel = 0;
    stringPool.clear();
    controllersUsed.clear();
    opened = false;
    logInfo(static_cast<const void*>(this), " SFZFile::close:", getWallClockSeconds() - start);
}

// Wraps load so that a standard exception becomes a false result; the messages gathered until then
// give way to one general entry.
bool SFZFile::open(SourceRefList& refs, SFZLoadContext& context, std::string& parseLog)
{
    try {
        return load(refs, context, parseLog);
    } catch (const std::exception&) {
        // Memory ran out, most likely on a hostile text: a failed load, not a crash.
        parseLog = context.message(kMajorError);
        return false;
    }
}

namespace {

// Whether the file's first bytes hold controls no text has: the preprocessor has
// blanked them in its text by now.
bool holdsControlBytes(const std::string& path)
{
    FILE* f = openRegularStream(path, "SFZ file");
    if (!f)
        return false;
    std::vector<unsigned char> bytes(65536);
    // Cut to the count read: the vector starts as zeros, and a zero left at the end would count as
    // a control byte.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
    for (unsigned char c : bytes)
        if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != '\f' && c != '\v') || c == 0x7f)
            return true;
    return false;
}

// Why a file gave no section, in the words its log line uses.
std::string withoutSections(const std::string& path, const std::string& text, const std::string& splitNotes)
{
    // The first matching cause wins, so a file with control bytes is not reported as one with an
    // unclosed header.
    if (holdsControlBytes(path))
        return "no section: the file is no text (it holds control bytes)";
    if (!splitNotes.empty())
        return "no section: " + firstLine(splitNotes);
    if (text.find_first_not_of(" \t\r\n\f\v") == std::string::npos)
        return "no section: the file holds nothing but comments and blank space";
    return "no section: no header between '<' and '>'";
}

} // namespace

// Returns false with a reason in parseLog when the text, its sections or the address space fail;
// later problems just add messages to a load that succeeds. The local log gathers those messages
// and becomes parseLog near the end.
bool SFZFile::load(SourceRefList& refs, SFZLoadContext& context, std::string& parseLog)
{
    const double start = getWallClockSeconds();
    StageClock clock(start);
    sampleFolder = getParentFolder(path) + "/";

    std::string text;
    std::string preLog;
    std::string preErrors;
    const bool read = preprocessSFZ(path, text, defines, textEncoding, &preLog, &preErrors);
    if (!preLog.empty())
        logInfo(countRepeatedLines(preLog));
    clock.mark(*this, 0);
    parseLog = countRepeatedLines(preErrors);
    summary.textSize = text.size();
    if (!read) {
        logError("SFZFile ", path, " not loaded: ", firstLine(parseLog));
        if (parseLog.empty())
            parseLog = context.message(kMinorError);
        return false;
    }

    std::vector<SFZSection> sections;
    std::string splitNotes;
    splitSections(text, sections, parseLog, &splitNotes);
    // Worked out before text is emptied below, since withoutSections looks at it.
    const std::string empty = sections.empty() ? withoutSections(path, text, splitNotes) : std::string();
    text = std::string();
    // Any text here fails the load, even a preprocessor error that came with read set to true.
    // splitNotes does not count: an unclosed last header leaves the sections before it usable.
    if (!parseLog.empty()) {
        logError("SFZFile ", path, " not loaded: ", firstLine(parseLog));
        return false;
    }
    clock.mark(*this, 1);
    if (sections.empty()) {
        parseLog += splitNotes + "No SFZ regions were found!\n";
        logError("SFZFile ", path, " not loaded: ", empty);
        return false;
    }

    std::string log = parseLog;
    appendBounded(log, splitNotes);
    std::string cleaning;
    // splitSections set just the header and body; this has to run before parseSections, which
    // reads section.opcodes.
    cleanSectionOpcodes(*this, sections, cleaning);
    appendBounded(log, cleaning);
    cleaning = std::string();
    clock.mark(*this, 2);

    SourceFileSet set;
    set.path = getFileName(path);
    set.settings = context.settings();
    collectSampleFiles(*this, sections, set);
    std::vector<SourceName> release;
    SourceManager::releaseListedFiles(set, refs, release);
    for (auto it = set.m_uniqueFiles.begin(); it != set.m_uniqueFiles.end();) {
        if (isUnreadableEntry(sourcePath(it->first))) {
            // The name is copied into the failures before erase destroys it; code 3 lists the
            // entry with the files not found.
            refs.failures[kProblemNotFound].push_back(it->first);
            it = set.m_uniqueFiles.erase(it);
        } else {
            ++it;
        }
    }
    logInfo("SFZFile adding  :", set.m_uniqueFiles.size());
    logInfo("SFZFile removing:", release.size());
    SourceManager* sources = SourceManager::instance();
    if (!release.empty())
        sources->removeRefs(release);
    if (!set.m_uniqueFiles.empty()) {
        summary.sampleFiles = static_cast<uint64_t>(sources->addRefs(set, refs));
    } else {
        logInfo("SourceManager: All files were used in a patch on the same slot");
        summary.sampleFiles = refs.names.size();
    }
    // This is the one sample failure that ends the load; other codes are listed in the log and the
    // regions are still parsed.
    if (refs.failures.count(kProblemAddressSpace)) {
        parseLog = getFileName(path) + "\n" + context.message(kAddressSpace);
        return false;
    }
    if (summary.sampleFiles == 0)
        log += context.message(kNoSoundAsset) + "\n";
    for (const auto& [code, names] : refs.failures) {
        // Codes come from any source's open; those outside the table read "".
        log += context.message(code >= 0 && code <= kLastProblem ? kFirstProblem + code : -1) + ":\n";
        for (const std::string& name : names)
            log += " " + name + "\n";
    }

    clock.mark(*this, 3);
    parseSections(*this, sections, log, context);
    clock.mark(*this, 4);
    // Comes after the last section, because a curve section may follow the regions in the text and
    // automatic curves must take numbers above the file's own.
    finishRegions(log);
    clock.mark(*this, 5);

    parseLog = countRepeatedLines(log);
    if (!parseLog.empty()) {
        logError("****PARSELOG DUMP+****");
        logError(parseLog);
        logError("****PARSELOG DUMP-****");
        if (parseLog.size() > kMaxParseLog)
            parseLog = parseLog.substr(0, kParseLogKept) + "...";
    }
    summary.regions = regions.size();
    summary.opcodeLevel = opcodeLevel;
    summary.deprecatedOpcodes = deprecatedOpcodes;
    stageTimes[6] = stageTimes[4];
    logInfo(path, " Load Total Time: ", stageTimes[6], "s");
    opened = true;
    return true;
}

void SFZFile::finishRegions(std::string& log)
{
    // try_emplace adds an empty entry for a controller that has none and leaves existing ones
    // alone.
    for (uint16_t cc : controllersUsed)
        index.controllers.try_emplace(cc);

    for (auto& owned : regions) {
        SFZRegion& region = *owned;
        // Every region has both switches on by default, so the last one decides.
        if (region.sustain_sw)
            sustain = {true, region.sustain_cc, region.sustain_lo};
        if (region.sostenuto_sw)
            sostenuto = {true, region.sostenuto_cc, region.sostenuto_lo};
        std::string part;
        // The result is not needed: an inverted range puts its reason into part, and the region
        // stays loaded without crossfades.
        if (!region.xfinLoCC.empty() || !region.xfinHiCC.empty() || !region.xfoutLoCC.empty() ||
            !region.xfoutHiCC.empty())
            checkCrossfadeControllers(*this, region, part);
        if (!region.ampVelcurvePoints.empty())
            assignAmpVelcurve(*this, region, part);
        if (!part.empty())
            appendBounded(log, part);
        // Outputs run from 0 to 15. A region asking for 20 moves to output 0 and does not raise
        // highestOutput.
        if (region.output < 16) {
            summary.highestOutput = std::max(summary.highestOutput, region.output);
        } else {
            logError("sfz region output out of bounds!:", static_cast<int>(region.output));
            region.output = 0;
        }
        if (region.loop_mode == SFZ_LOOP_NOT_SET)
            region.loop_mode = SFZ_LOOP_NO_LOOP;
    }

    // erase returns 1 just when the unset mark was recorded, so the walk over the regions is
    // skipped otherwise. This step has to precede collectGlobal, whose copies would keep the unset
    // wave.
    if (summary.lfoWaves.erase(kWaveUnset)) {
        summary.lfoWaves.insert(kWaveDefault);
        for (auto& owned : regions)
            for (auto& [number, lfo] : owned->lfos)
                if (lfo.subs[0].wave == kWaveUnset) {
                    lfo.subs[0].wave = kWaveDefault;
                    lfo.freq = 0.0f;
                }
    }
    // Regions are walked in their stored order, so the earliest definition of a number is the one
    // kept.
    if (summary.hasGlobalLFOs)
        for (auto& owned : regions)
            collectGlobal(globalLFOs, owned->lfos, "lfo", sameGlobalLFO, log);
    if (summary.hasGlobalEnvelopes)
        for (auto& owned : regions)
            collectGlobal(globalEnvelopes, owned->egs, "eg", sameGlobalEnvelope, log);
}

namespace {
// A line without its leading "<#N> ": the same message from another section is the same message.
std::string_view messageOf(std::string_view line)
{
    // "<#12> bad value" becomes "bad value". A prefix like "<curve#2> " stays, so messages from
    // different curve sections are counted apart.
    if (line.size() < 4 || line[0] != '<' || line[1] != '#')
        return line;
    const size_t close = line.find("> ");
    if (close == std::string_view::npos || line.find_first_not_of("0123456789", 2) != close)
        return line;
    return line.substr(close + 2);
}
} // namespace

// The lines "<#1> a", "<#2> a" and "<#3> b" give "<#1> a (1 more)" and "<#3> b". A message keeps
// the place and the prefix of its first line.
std::string countRepeatedLines(const std::string& text)
{
    struct Seen {
        std::string_view first;
        size_t count = 0;
    };
    // The keys are views into text, so the lines are not copied while counting, and text must stay
    // unchanged until the result is built.
    std::unordered_map<std::string_view, Seen> seen;
    std::vector<std::string_view> order; // messages, as they first came
    size_t lines = 0;
    for (size_t at = 0; at < text.size(); ++lines) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line(text.data() + at, end - at);
        Seen& s = seen[messageOf(line)];
        if (s.count++ == 0) {
            s.first = line;
            order.push_back(messageOf(line));
        }
        at = end + 1;
    }
    if (order.size() == lines)
        return text;
    std::string out;
    for (std::string_view message : order) {
        const Seen& s = seen[message];
        out += s.first;
        if (s.count > 1)
            out += " (" + std::to_string(s.count - 1) + " more)";
        out += '\n';
    }
    // The loop ends its lines with a break; the last one goes when the text did not end with one.
    if (!text.empty() && text.back() != '\n')
        out.pop_back();
    return out;
}

const char* const kParseLogFull = "Too many parse messages: the rest are left out\n";

void appendBounded(std::string& log, const std::string& part)
{
    // The log carries its own full mark: no flag is kept, so the closing line must stay the last
    // text for this test to work.
    const std::string full = kParseLogFull;
    if (log.size() >= full.size() && log.compare(log.size() - full.size(), full.size(), full) == 0)
        return; // closed: nothing follows the closing line
    // Room for the closing line is counted in here, so it still fits when a later part is too
    // long.
    if (log.size() + part.size() + full.size() <= kMaxParseLogBytes) {
        log += part;
        return;
    }
    // Whole lines only, then the closing line.
    const size_t room = log.size() + full.size() < kMaxParseLogBytes ? kMaxParseLogBytes - log.size() - full.size() : 0;
    // Looks for the last line break among the first room characters: with room 8 and breaks at 4
    // and 9, cut is 4 and five characters are appended.
    const size_t cut = room > 0 ? part.rfind('\n', room - 1) : std::string::npos;
    if (cut != std::string::npos)
        log.append(part, 0, cut + 1);
    log += full;
}

namespace {

// Calls take(open, close, next) for every header and bad() for one holding another
// "<"; next is the following "<" or npos.
template <class Take, class Bad, class Unclosed>
void walkHeaders(const std::string& text, Take take, Bad bad, Unclosed unclosed)
{
    size_t open = text.find('<');
    while (open != std::string::npos) {
        const size_t close = text.find('>', open + 1);
        if (close == std::string::npos) {
            // No '>' is left in the rest of the text, so later headers could not close either and
            // the walk ends.
            unclosed(open);
            return;
        }
        const size_t next = text.find('<', open + 2);
        // "<a <b>" calls bad() for the first '<' and goes on at the second, which is taken as
        // header b.
        if (next != std::string::npos && next < close)
            bad();
        else
            take(open, close, next);
        open = next;
    }
}

} // namespace

// Text in log makes load fail, while notes just warn: a header reported through bad() refuses the
// file, and an unclosed header costs just the text from it on.
void splitSections(const std::string& text, std::vector<SFZSection>& sections, std::string& log, std::string* notes)
{
    // Counted first, so a hostile text is refused before anything is allocated.
    size_t count = 0;
    walkHeaders(text, [&](size_t, size_t, size_t) { ++count; }, [] {}, [](size_t) {});
    if (count > kMaxSections) {
        log += "SFZ file has more than " + std::to_string(kMaxSections) + " sections\n";
        return;
    }
    sections.reserve(sections.size() + count);
    walkHeaders(
        text,
        [&](size_t open, size_t close, size_t next) {
            SFZSection& section = sections.emplace_back();
            section.header = text.substr(open + 1, close - open - 1);
            // The body runs up to the next '<': "<region>key=60<group>" has close 7 and next 14,
            // so it is the 6 characters "key=60".
            section.body = text.substr(close + 1, next == std::string::npos ? std::string::npos : next - close - 1);
        },
        [&] { appendBounded(log, "Invalid use of '<' or '>' characters"); },
        [&](size_t open) {
            // What follows is no section; the sections before it still load.
            if (!notes)
                return;
            std::string shown = text.substr(open, 40);
            shown.erase(shown.find_last_not_of(' ') + 1);
            *notes += "Header not closed by '>', the text from it is left out: " + shown + "\n";
        });
}

// Walks the sections in file order and hands them to the parser for their header. The order
// matters: a region gets the group template as it stands when the region is reached.
void parseSections(SFZFile& file, const std::vector<SFZSection>& sections, std::string& log, SFZLoadContext& context)
{
    PxProgressDialogBase* progress = nullptr;
    if (sections.size() > kQuietSections)
        progress = context.createProgress("preparing regions", static_cast<int64_t>(sections.size()));

    const SFZRegion& defaults = SFZRegion::defaultRegion();
    // A level starts as a copy of the one above, so a header resets the levels below it: a new
    // master starts from the global template and drops what an earlier group had set. The group
    // template therefore holds the settings of the three levels together.
    SFZRegion globalTemplate = defaults;
    SFZRegion masterTemplate = defaults;
    SFZRegion groupTemplate = defaults;
    SFZFileSummary& summary = file.summary;
    for (size_t at = 0; at < sections.size(); ++at) {
        const SFZSection& section = sections[at];
        if (progress)
            progress->stepNoText();
        const std::string& header = section.header;
        std::string part; // this section's messages
        if (header == "region") {
            const size_t before = file.regions.size();
            parseRegionSection(file, part, section.opcodes, groupTemplate);
            // A region section may add nothing; back() would then be an earlier region, whose
            // section number must not change. Section numbers count from 1.
            if (file.regions.size() > before)
                file.regions.back()->section = at + 1;
        } else if (header == "global") {
            globalTemplate = defaults;
            parseRegionOpcodes(file, part, globalTemplate, section.opcodes);
            masterTemplate = globalTemplate;
            groupTemplate = globalTemplate;
            ++summary.globals;
        } else if (header == "master") {
            masterTemplate = globalTemplate;
            parseRegionOpcodes(file, part, masterTemplate, section.opcodes);
            groupTemplate = masterTemplate;
            ++summary.masters;
        } else if (header == "group") {
            groupTemplate = masterTemplate;
            parseRegionOpcodes(file, part, groupTemplate, section.opcodes);
            ++summary.groups;
        } else if (header == "effect") {
            parseEffectSection(file, part, section, SFZEffectKind::Effect, summary.effects++);
        } else if (header == "midi") {
            parseEffectSection(file, part, section, SFZEffectKind::Midi, summary.midis++);
        } else if (header == "curve") {
            parseCurveSection(file, part, section, summary.curves++);
        } else if (header == "control") {
            parseControlSection(file, part, section, summary.controls++);
        } else if (header != "void") {
            // Sections headed "void" are skipped without a message; other unknown names are
            // reported and the load goes on.
            part += "Unknown section : <" + header + ">\n";
        }
        if (!part.empty())
            appendBounded(log, part);
    }
    if (progress)
        context.destroyProgress(progress);
}

} // namespace tessiv::Vexa
