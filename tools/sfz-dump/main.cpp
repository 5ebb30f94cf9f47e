// sfz-dump: prints SFZ region records field by field, the region, effect and
// modulation-target tables, the regions that opcode bodies make, or an SFZ file as
// it opens (summary, pedals, indexes, keyswitches, control values, controllers,
// curves, effects, global LFOs, regions and parse log) or as it is preprocessed.
//
//   sfz-dump --default
//   sfz-dump --table region|effect|targets
//   sfz-dump [--offsets O,N,SO,SN] [--folder DIR] --region BODY
//   sfz-dump [--offsets O,N,SO,SN] [--folder DIR] --regions-from FILE
//   sfz-dump [--max-ram MB] [--define '$X=v']... [--preprocess] FILE...
//
// Opening a file loads its samples as the engine does, under the engine's sample
// memory ceiling (its default, or --max-ram MB).
//
// Exit 0, or 1 on a usage error.
#include "AudioFileFactory.h"
#include "EngineSettings.h"
#include "SFZEffectTable.h"
#include "SFZLoadContext.h"
#include "SFZModTargets.h"
#include "SFZOpcodeTable.h"
#include "SFZPreprocessor.h"
#include "SFZRegionBody.h"
#include "SFZRegionDump.h"
#include "SFZValueReaders.h"
#include "SampleBufferHeap.h"
#include "SourceManager.h"

#include <TVK/Log.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>
#include "ToolHelp.h"

using namespace tessiv::Vexa;

namespace {

// Returns 1 so that callers can print the help and fail in one statement; the help request in main
// drops the value.
int usage()
{
    std::cerr << "usage: sfz-dump --default | --table region|effect|targets |\n"
                 "       [--offsets O,N,SO,SN] [--folder DIR] (--region BODY | --regions-from FILE) |\n"
                 "       [--max-ram MB] [--define '$X=v']... [--preprocess] FILE...\n";
    return 1;
}

// The prefix goes in front of each name, so "region[2]." turns the field "key" into
// "region[2].key". An empty prefix leaves the names as they are.
void printLines(const FieldLines& lines, const std::string& prefix)
{
    for (const auto& [name, value] : lines)
        std::cout << prefix << name << "=" << value << "\n";
}

// Reads octave, note, switch octave and switch note offsets, in that order. control is written
// after the whole text has been accepted, so a refused text leaves it unchanged.
bool parseOffsets(const std::string& text, SFZControlValues& control)
{
    int o = 0, n = 0, so = 0, sn = 0;
    char tail = 0;
    // The extra %c catches anything after the fourth number: "1,0,0,0" converts four items and
    // passes, "1,0,0,0x" converts five and "1,0,0" three, and both are refused.
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d%c", &o, &n, &so, &sn, &tail) != 4)
        return false;
    control.octave_offset = o;
    control.note_offset = n;
    control.sw_octave_offset = so;
    control.sw_note_offset = sn;
    return true;
}

// Warning and error lines of the process log, without their prefix.
void appendProcessLog(const std::string& text, std::vector<std::string>& out)
{
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The first character is the severity; lines of other severities, and lines too short to
        // hold more than that letter, are dropped.
        if (line.size() < 2 || (line[0] != 'W' && line[0] != 'E'))
            continue;
        // Steps over four colons, the first search starting at the line's beginning and later ones
        // just past the previous hit. "W:a:b:c:text" has them at 1, 3, 5 and 7, which leaves
        // "text". A line with fewer than four is kept whole.
        size_t at = 0;
        for (int colons = 0; colons < 4 && at != std::string::npos; ++colons)
            at = line.find(':', at == 0 && colons == 0 ? 0 : at + 1);
        out.push_back(at == std::string::npos ? line : line.substr(at + 1));
    }
}

// Applies all bodies to one empty SFZFile in a single call, then prints for each resulting region
// the fields that differ from the default region, followed by the messages. prefixed selects
// "region[I]." names, which keep several regions apart.
int dumpBodies(const std::vector<std::string>& bodies, const SFZControlValues& control, const std::string& folder,
               bool prefixed)
{
    tessiv::QUDA::Factory::instance()->init("libsndfile.so.1");
    SFZFile file;
    // Control values and sample folder are set before the bodies are applied, since the bodies are
    // read against this file.
    file.control = control;
    if (!folder.empty())
        file.sampleFolder = folder.back() == '/' ? folder : folder + "/";

    std::ostringstream processLog;
    // The process log is diverted while the bodies are applied, so its messages can be printed
    // after the fields. The stream is a local, so it has to be detached again before this function
    // returns.
    tvklog::setStream(&processLog);
    std::string log;
    SourceRefList refs;
    const std::vector<SFZRegion> regions = applyRegionBodies(file, "region", bodies, log, &refs);
    tvklog::setStream(nullptr);

    std::string used;
    for (uint16_t cc : file.controllersUsed)
        used += (used.empty() ? "" : ",") + std::to_string(cc);
    for (size_t i = 0; i < regions.size(); ++i) {
        const std::string prefix = prefixed ? "region[" + std::to_string(i) + "]." : std::string();
        // These two values belong to the file and not to a region. With prefixes they are repeated
        // under each region; without, they appear once, ahead of the first region. If there are no
        // regions they are not printed.
        if (i == 0 || prefixed) {
            std::cout << prefix << "opcodeLevel=" << file.opcodeLevel << "\n";
            std::cout << prefix << "controllersUsed=" << used << "\n";
        }
        printLines(changedFields(regions[i], SFZRegion::defaultRegion()), prefix);
    }
    // Parse messages come first and process log messages second, whatever order they arose in.
    std::vector<std::string> logLines;
    std::istringstream parseLog(log);
    for (std::string line; std::getline(parseLog, line);)
        logLines.push_back(line);
    appendProcessLog(processLog.str(), logLines);
    for (const std::string& line : logLines)
        std::cout << "log: " << line << "\n";

    // Hands back the source names that applying the bodies collected in refs.
    SourceManager::instance()->removeRefs(refs.names);
    return 0;
}

// Puts the prefix on each line of the text. Empty text prints nothing, and a last line without a
// newline is printed like the others.
void printTextLines(const std::string& text, const char* prefix)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        std::cout << prefix << line << "\n";
}

// Prints the outcome even when preprocessing fails, with result=0. The text follows "text=" as one
// block, so its further lines carry no prefix. defines is passed on as a modifiable reference,
// which is why the caller gives each file its own copy.
void preprocessFile(const std::string& path, SFZDefines& defines)
{
    std::string text, log, errors;
    TextEncoding encoding = UE_UNKNOWN_8BIT;
    const bool result = preprocessSFZ(path, text, defines, encoding, &log, &errors);
    std::cout << "result=" << result << "\n"
              << "encoding=" << static_cast<int>(encoding) << "\n"
              << "text=" << text << "\n";
    printTextLines(log, "plog: ");
    printTextLines(errors, "perr: ");
}

// Gives the shortest decimal that reads back as the same float, so 0.1f prints as "0.1" and not
// "0.100000001", and the locale plays no part. to_chars writes no terminating zero; r.ptr marks
// the end.
std::string number(float value)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

// "36-48" or "1,3-5".
std::string keyRuns(const std::array<bool, 128>& keys)
{
    std::string out;
    for (int k = 0; k < 128; ++k) {
        if (!keys[static_cast<size_t>(k)])
            continue;
        // Extends the run while the next key is also set; the bound is checked first so that key
        // 127 does not look past the array. A run of two is already written as a range: 36 and 37
        // give "36-37".
        int last = k;
        while (last + 1 < 128 && keys[static_cast<size_t>(last + 1)])
            ++last;
        out += (out.empty() ? "" : ",") + std::to_string(k) + (last > k ? "-" + std::to_string(last) : "");
        // The loop's own increment then moves to the key after the run, which is unset or past the
        // end.
        k = last;
    }
    return out;
}

// Prints one line per key with the file positions of its regions: two entries under 60 for regions
// 0 and 4 give "index.attack[60]=0,4". The map must keep equal keys next to each other. A region
// absent from numbers makes at() throw.
template <class Map>
void printIndex(const std::string& name, const Map& map, const std::map<const SFZRegion*, size_t>& numbers)
{
    for (auto it = map.begin(); it != map.end();) {
        // Copied because the inner loop moves the iterator on to the next key, which is also why
        // the outer loop has no increment. The key is still needed for the output line.
        const auto key = it->first;
        std::string list;
        for (; it != map.end() && it->first == key; ++it)
            list += (list.empty() ? "" : ",") + std::to_string(numbers.at(it->second));
        std::cout << "index." << name << "[" << static_cast<int>(key) << "]=" << list << "\n";
    }
}

// Values pass through std::to_string, so even byte-sized integers come out as numbers and not as
// characters. An empty set gives an empty string.
template <class Set>
std::string joined(const Set& set)
{
    std::string out;
    for (const auto& v : set)
        out += (out.empty() ? "" : ",") + std::to_string(v);
    return out;
}

// Four lines per controller, under names such as "effect[0].dryCC[1].depth". The curve is widened
// to int because a stream would print a byte as a character.
void printMods(const std::string& name, const SFZCCModMap& map)
{
    for (const auto& [cc, m] : map) {
        const std::string key = name + "[" + std::to_string(cc) + "].";
        std::cout << key << "depth=" << number(m.depth) << "\n"
                  << key << "smooth=" << number(m.smooth) << "\n"
                  << key << "step=" << number(m.step) << "\n"
                  << key << "curve=" << static_cast<int>(m.curve) << "\n";
    }
}

// What the file holds besides its regions: control values, controllers, curves,
// effects and the LFOs shared by every voice.
void printFileRecords(const SFZFile& file)
{
    const SFZControlValues& c = file.control;
    std::cout << "control.octave_offset=" << c.octave_offset << "\n"
              << "control.sw_octave_offset=" << c.sw_octave_offset << "\n"
              << "control.note_offset=" << c.note_offset << "\n"
              << "control.sw_note_offset=" << c.sw_note_offset << "\n"
              << "control.loop_end_offset=" << c.loop_end_offset << "\n"
              << "control.seq_mode=" << c.seq_mode << "\n"
              << "control.hint_min_samplerate=" << c.hint_min_samplerate << "\n"
              << "control.hint_max_channels=" << static_cast<int>(c.hint_max_channels) << "\n";
    for (const auto& [n, label] : c.userLabels)
        std::cout << "control.user_label[" << n << "]=" << label << "\n";
    for (const auto& [cc, info] : file.index.controllers) {
        const std::string key = "controller[" + std::to_string(cc) + "].";
        std::cout << key << "defaultValue=" << number(info.defaultValue) << "\n"
                  << key << "hasDefault=" << info.hasDefault << "\n"
                  << key << "highResolution=" << info.highResolution << "\n"
                  << key << "label=" << info.label << "\n"
                  << key << "displayMode=" << info.displayMode << "\n"
                  << key << "displayFormat=" << info.displayFormat << "\n"
                  << key << "displayOffset=" << number(info.displayOffset) << "\n"
                  << key << "displayFactor=" << number(info.displayFactor) << "\n";
    }
    // All 128 points of a curve go on one line, separated by commas, so two dumps can be compared
    // curve by curve.
    for (const auto& [n, curve] : file.index.curves) {
        std::cout << "curve[" << static_cast<int>(n) << "]=";
        for (size_t i = 0; i < 128; ++i)
            std::cout << (i ? "," : "") << formatShortest(curve->points[i]);
        std::cout << "\n";
    }
    for (size_t i = 0; i < file.effects.size(); ++i) {
        const SFZEffect& e = file.effects[i];
        const std::string key = "effect[" + std::to_string(i) + "].";
        std::cout << key << "type=" << e.type << "\n"
                  << key << "bus=" << e.bus << "\n"
                  << key << "dry=" << number(e.dry) << "\n"
                  << key << "wet=" << number(e.wet) << "\n"
                  << key << "input=" << number(e.input) << "\n"
                  << key << "gain=" << number(e.gain) << "\n"
                  << key << "return=" << number(e.returnLevel) << "\n"
                  << key << "param_offset=" << e.param_offset << "\n"
                  << key << "vendor_specific=" << e.vendor_specific << "\n";
        // The modulation names continue the effect's key, which already ends in a dot.
        printMods(key + "dryCC", e.dryCC);
        printMods(key + "wetCC", e.wetCC);
        printMods(key + "inputCC", e.inputCC);
        printMods(key + "gainCC", e.gainCC);
        printMods(key + "returnCC", e.returnCC);
        for (const auto& [name, entry] : e.otherOpcodes)
            std::cout << key << "other[" << name << "]=" << entry.value << "\n";
    }
    // The field names come back complete with the LFO's number, so no prefix is added here.
    for (const auto& [n, lfo] : file.globalLFOs)
        printLines(lfoDefinitionFields("globalLFO[" + std::to_string(n) + "]", lfo), "");
}

// Opens one file and prints what it holds. A failed open does not cut the output short: it shows
// as open=0, and whatever the file object contains by then is still printed, with the log at the
// end.
void openFile(const std::string& path, const SFZDefines& defines)
{
    // A static local, so the library is set up once however many files are dumped.
    static const bool audioFiles = tessiv::QUDA::Factory::instance()->init("libsndfile.so.1");
    (void)audioFiles;
    // The context is given a pointer to the settings, so they are declared first and outlive it.
    // The rate is fixed at 48000, which keeps the dump independent of any device.
    EngineSettings settings;
    settings.setSampleRate(48000.0);
    EngineLoadContext context(&settings, 0);
    SourceRefList refs;
    std::string log;
    bool opened = false;
    {
        // The inner scope destroys the file and its regions before the names in refs are handed
        // back below, so no region outlives the sources it was loaded with.
        SFZFile file(path, defines);
        opened = file.open(refs, context, log);
        const SFZFileSummary& s = file.summary;
        std::cout << "open=" << opened << "\n"
                  << "file.encoding=" << static_cast<int>(file.textEncoding) << "\n"
                  << "file.opcodeLevel=" << file.opcodeLevel << "\n"
                  << "summary.regions=" << s.regions << "\n"
                  << "summary.groups=" << s.groups << "\n"
                  << "summary.masters=" << s.masters << "\n"
                  << "summary.globals=" << s.globals << "\n"
                  << "summary.effects=" << s.effects << "\n"
                  << "summary.midis=" << s.midis << "\n"
                  << "summary.controls=" << s.controls << "\n"
                  << "summary.curves=" << static_cast<int>(s.curves) << "\n"
                  << "summary.sampleFiles=" << s.sampleFiles << "\n"
                  << "summary.sw_default=" << static_cast<int>(s.sw_default) << "\n"
                  << "summary.sw_lowest=" << static_cast<int>(s.sw_lowest) << "\n"
                  << "summary.sw_highest=" << static_cast<int>(s.sw_highest) << "\n"
                  << "summary.highestOutput=" << static_cast<int>(s.highestOutput) << "\n"
                  << "summary.mostChannels=" << static_cast<int>(s.mostChannels) << "\n"
                  << "summary.sessionSize=" << s.sessionSize << "\n"
                  << "summary.hasProgramCondition=" << static_cast<int>(s.hasProgramCondition) << "\n"
                  << "summary.hasChannelCondition=" << static_cast<int>(s.hasChannelCondition) << "\n"
                  << "summary.hasGlobalLFOs=" << static_cast<int>(s.hasGlobalLFOs) << "\n"
                  << "summary.hasGlobalEnvelopes=" << static_cast<int>(s.hasGlobalEnvelopes) << "\n"
                  << "summary.deprecatedOpcodes=" << s.deprecatedOpcodes << "\n"
                  << "summary.lfoWaves=" << joined(s.lfoWaves) << "\n";
        for (const auto& [name, pedal] : {std::pair{"sustain", file.sustain}, std::pair{"sostenuto", file.sostenuto}})
            std::cout << "pedal." << name << ".used=" << pedal.used << "\n"
                      << "pedal." << name << ".controller=" << static_cast<int>(pedal.controller) << "\n"
                      << "pedal." << name << ".threshold=" << number(pedal.threshold) << "\n";

        // Maps each region's address to its position in the file, so that the index lines can name
        // regions by the same numbers as the "region[I]." lines further down.
        std::map<const SFZRegion*, size_t> numbers;
        for (size_t i = 0; i < file.regions.size(); ++i)
            numbers.emplace(file.regions[i].get(), i);
        // The names follow the order of the slots in index.triggers, and the loop runs over the
        // slots, so a slot added there needs a name here too.
        static const char* const kTriggers[] = {"attack", "first", "legato", "release", "release_key"};
        for (size_t t = 0; t < file.index.triggers.size(); ++t)
            printIndex(kTriggers[t], file.index.triggers[t], numbers);
        printIndex("keyswitch", file.index.keyswitchRange, numbers);
        printIndex("startCC", file.index.startCC, numbers);
        printIndex("stopCC", file.index.stopCC, numbers);
        // Inside this loop "number" is the group's number and hides the function of that name, so
        // a float cannot be formatted with it here.
        for (const auto& [number, group] : file.index.groups) {
            const std::string prefix = "index.group[" + std::to_string(number) + "].";
            std::cout << prefix << "polyphony=" << formatCount(group.polyphony) << "\n"
                      << prefix << "offBy=" << formatCount(group.offBy) << "\n"
                      << prefix << "notePolyphony=" << group.notePolyphony << "\n"
                      << prefix << "noteSelfmask=" << group.noteSelfmask << "\n"
                      << prefix << "stealing=" << static_cast<int>(group.stealing) << "\n";
        }
        for (const auto& [note, entry] : s.keyswitches) {
            const std::string prefix = "keyswitch[" + std::to_string(note) + "].";
            std::cout << prefix << "keys=" << keyRuns(entry.keys) << "\n" << prefix << "label=" << entry.label << "\n";
        }
        printFileRecords(file);
        // A region that equals the default prints no line at all, which leaves a gap in the
        // numbers.
        for (size_t i = 0; i < file.regions.size(); ++i)
            printLines(changedFields(*file.regions[i], SFZRegion::defaultRegion()),
                       "region[" + std::to_string(i) + "].");
    }
    printTextLines(log, "log: ");
    SourceManager::instance()->removeRefs(refs.names);
}

} // namespace

// The first argument picks the mode: a fixed listing, files to open or preprocess, or opcode
// bodies. Arguments that fit none of them, an empty command line included, end in the body mode's
// checks and so in usage().
int main(int argc, char** argv)
{
    if (toolhelp::asked(argc, argv))
        return toolhelp::answer([] { usage(); });
    std::vector<std::string> args(argv + 1, argv + argc);
    // Here every field is listed, while regions elsewhere show just what differs from this
    // default.
    if (args.size() == 1 && args[0] == "--default") {
        printLines(regionFields(SFZRegion::defaultRegion()), "");
        return 0;
    }
    if (args.size() == 2 && args[0] == "--table" && args[1] == "region") {
        for (const auto& [name, parser] : regionOpcodeMap())
            std::cout << name << " " << parser->describe() << "\n";
        return 0;
    }
    if (args.size() == 2 && args[0] == "--table" && args[1] == "effect") {
        for (const auto& [name, parser] : effectOpcodeMap())
            std::cout << name << " " << parser->describe() << "\n";
        return 0;
    }
    // The columns are the target's word, its code, kind, parameter and index, and the scale.
    if (args.size() == 2 && args[0] == "--table" && args[1] == "targets") {
        for (const auto& [word, entry] : modTargetMap())
            std::cout << word << " " << entry.target.code() << " " << static_cast<int>(entry.target.kind) << " "
                      << static_cast<int>(entry.target.param) << " " << entry.target.index << " "
                      << formatShortest(entry.scale) << "\n";
        return 0;
    }

    // File mode is entered on one of its own options or on a first argument without a leading
    // "--". --offsets and --folder therefore cannot be combined with files.
    if (!args.empty() && (args[0] == "--define" || args[0] == "--preprocess" || args[0] == "--max-ram" ||
                          args[0].rfind("--", 0) != 0)) {
        SFZDefines defines;
        bool preprocess = false;
        // Without a ceiling every streamed sample after the first is refused.
        uint64_t maxRAM = EngineSettings::maxStreamRAM();
        std::vector<std::string> files;
        for (size_t i = 0; i < args.size(); ++i) {
            // Options have to come before the first file. Once files holds a name, or if the value
            // is missing, the argument falls through to the last branch and is refused.
            if (args[i] == "--max-ram" && i + 1 < args.size() && files.empty()) {
                const std::string& text = args[++i];
                // The whole text must be a number: "512" is taken, while "512M" stops at the M and
                // is refused, as are "-1", a value too large for 64 bits, and 0.
                const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), maxRAM);
                if (error != std::errc() || end != text.data() + text.size() || maxRAM == 0)
                    return usage();
            } else if (args[i] == "--define" && i + 1 < args.size() && args[i + 1].find('=') != std::string::npos &&
                files.empty()) {
                // The split is at the first equals sign, so "$X=a=b" defines $X as "a=b", and
                // "$X=" gives it an empty value.
                const size_t equals = args[i + 1].find('=');
                defines[args[i + 1].substr(0, equals)] = args[i + 1].substr(equals + 1);
                ++i;
            } else if (args[i] == "--preprocess" && files.empty()) {
                preprocess = true;
            } else if (args[i].rfind("--", 0) != 0) {
                files.push_back(args[i]);
            } else {
                return usage();
            }
        }
        if (files.empty())
            return usage();
        // The ceiling has to be set before the first file is opened, as opening loads samples.
        // With --preprocess no file is opened that way, so the heap is left alone.
        if (!preprocess && !tessiv::SampleBufferHeap::instance()->setMaximumAllocMB(maxRAM)) {
            std::cerr << "sfz-dump: sample memory ceiling of " << maxRAM << " MB refused\n";
            return 1;
        }
        for (const std::string& path : files) {
            // Several files: each one's lines follow a line naming it.
            if (files.size() > 1)
                std::cout << "file=" << path << "\n";
            // A fresh copy for each file, so that definitions added while one is preprocessed do
            // not reach the next.
            SFZDefines own = defines;
            if (preprocess)
                preprocessFile(path, own);
            else
                openFile(path, own);
        }
        // The exit code does not depend on whether the files could be read; the "open=" and
        // "result=" lines tell that.
        return 0;
    }

    SFZControlValues control;
    std::string folder;
    std::vector<std::string> bodies;
    bool prefixed = false;
    // Kept apart from bodies.empty() because an empty --regions-from file is a valid source with
    // no bodies. It also refuses a second --region or --regions-from.
    bool haveBodies = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--offsets" && hasValue) {
            if (!parseOffsets(args[++i], control))
                return usage();
        } else if (args[i] == "--folder" && hasValue) {
            folder = args[++i];
        } else if (args[i] == "--region" && hasValue && !haveBodies) {
            bodies.push_back(args[++i]);
            haveBodies = true;
        } else if (args[i] == "--regions-from" && hasValue && !haveBodies) {
            std::ifstream in(args[++i]);
            if (!in) {
                std::cerr << "sfz-dump: cannot read " << args[i] << "\n";
                return 1;
            }
            // Blank lines are kept as empty bodies, so a body's position is its line number less
            // one: the third line is body 2.
            for (std::string line; std::getline(in, line);)
                bodies.push_back(line);
            prefixed = true;
            haveBodies = true;
        } else {
            return usage();
        }
    }
    if (!haveBodies)
        return usage();
    // The bodies are applied after all arguments have been read, so --offsets and --folder count
    // even when they follow --region.
    return dumpBodies(bodies, control, folder, prefixed);
}
