// chip-render: renders a register-write script through a chip emulator to a WAV file.
//
//   chip-render <script> [--sum N] -o <out.wav>
//   chip-render --tables
//
// Script: one command per line, "#" starts a comment.
//   chip <name> [variant=N] [mult=N]    first command: opll, ym3526, ym3812, ymf262,
//                                       ay, ay8930, dcsg, opk, socket; mult (ay, dcsg) =
//                                       frames per chip step, the frame rate is then
//                                       mult x clock / divider
//   clock <Hz> | clock #<index>         input clock (default: the chip's default clock)
//   init <maxFrames> [folder]
//   w <reg> <value> [port|code]
//   p <index> <value>
//   reset
//   render <frames> | render <seconds>s
//
// The WAV has one 32-bit channel per chip output at the native rate (clock divided
// by the chip's divider), or that rate / N with --sum N, which adds N consecutive
// frames into one (18 gives one OPLL sample period). Any error prints
// "<script>:<line>: <reason>", exits with status 2 and leaves no output file.
#include "ChipEmu.h"
#include "FMTables.h"
#include "OPLLEmu.h"
#include "opl/OPLXEmu.h"
#include "ay/AYEmu.h"
#include "dcsg/DCSGEmu.h"
#include "opk/OPKEmu.h"
#include "socket/DaskellEmu.h"
#include "WavWriter.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include "ToolHelp.h"

namespace {

constexpr double kMaxClockHz = 100e6;
constexpr uint64_t kMaxInitFrames = 1u << 24;
constexpr uint64_t kRenderChunk = 65536;

// Takes the whole text or nothing, and sets out only on success. Base 0 lets strtoull read 0x10 as
// 16 and 010 as 8.
bool parseUnsigned(const std::string& text, uint64_t max, uint64_t& out)
{
    // strtoull itself skips leading spaces and accepts a sign, turning -1 into a huge value, so
    // these are refused first.
    if (text.empty() || text[0] == '-' || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v > max)
        return false;
    out = v;
    return true;
}

// Inf and nan pass here, as strtod reads both; callers that need a finite number test for it.
// Empty text is refused separately because strtod would stop at its end at once and it would count
// as fully read, as 0.
bool parseDouble(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return *end == '\0';
}

// "#" starts a comment, except in "clock #<index>".
void stripComment(std::string& text)
{
    // In "clock #2 # note" the first # has just the word clock and a space before it and a digit
    // after it, so it stays; at the second, #2 is an extra word before it, so the line is cut
    // there. "clock # 2" is cut at its only #.
    for (size_t hash = text.find('#'); hash != std::string::npos; hash = text.find('#', hash + 1)) {
        std::istringstream before(text.substr(0, hash));
        std::string first, extra;
        const bool clockIndex = (before >> first) && first == "clock" && !(before >> extra) && hash > 0 &&
                                std::isspace(static_cast<unsigned char>(text[hash - 1])) &&
                                hash + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[hash + 1]));
        if (!clockIndex) {
            text.resize(hash);
            return;
        }
    }
}

// Runs a script line by line against one emulator and one output file. A command method returns an
// empty string on success or the reason for failure, which run prints with the line number. The
// chip must come first and is chosen once; init must precede render; the first render opens the
// WAV and so fixes the clock. Chip frames are summed in groups of m_sum before they reach m_wav.
class Renderer {
public:
    Renderer(std::string scriptName, uint64_t sum) : m_script(std::move(scriptName)), m_sum(sum) {}

    // Runs the whole script; false after printing the first error.
    bool run(std::istream& in, const std::string& outPath)
    {
        m_outPath = outPath;
        std::string text;
        int line = 0;
        while (std::getline(in, text)) {
            ++line;
            stripComment(text);
            std::istringstream words(text);
            std::vector<std::string> w;
            for (std::string s; words >> s;)
                w.push_back(s);
            if (w.empty())
                continue;
            std::string reason = execute(w);
            if (!reason.empty()) {
                std::cerr << m_script << ":" << line << ": " << reason << "\n";
                // Returning with the WAV still open is enough: the destructor of m_wav closes and
                // deletes the temporary file.
                return false;
            }
        }
        if (!m_emu) {
            std::cerr << m_script << ":" << line << ": no chip command\n";
            return false;
        }
        // A script without a render command still gets a file, holding the header alone.
        if (!m_wav.isOpen() && !openWav())
            return false;
        if (!m_wav.commit()) {
            std::cerr << "chip-render: cannot write " << m_outPath << "\n";
            return false;
        }
        const double native = m_clock / static_cast<double>(m_emu->getInfo()->clockDivider) * static_cast<double>(m_mult);
        // frames() still holds after commit, which closes the file but keeps the count. An
        // unfinished --sum group is not in it: 100 chip frames with --sum 18 give 5 output frames,
        // and the last 10 chip frames are dropped.
        std::printf("chip %s (%s), clock %.3f Hz, native rate %.6f Hz, output rate %.6f Hz, %llu frames\n",
                    m_emu->getInfo()->chipName, m_emu->getInfo()->shortName, m_clock, native,
                    native / static_cast<double>(m_sum), static_cast<unsigned long long>(m_wav.frames()));
        return true;
    }

private:
    std::string execute(const std::vector<std::string>& w)
    {
        const std::string& cmd = w[0];
        if (cmd == "chip")
            return chip(w);
        // The command methods below use m_emu without a test, so nothing but chip may get past
        // this point without one.
        if (!m_emu)
            return "'" + cmd + "' before the chip command";
        if (cmd == "clock")
            return clock(w);
        if (cmd == "init")
            return init(w);
        if (cmd == "w")
            return writeReg(w);
        if (cmd == "p")
            return param(w);
        if (cmd == "reset") {
            if (w.size() != 1)
                return "reset takes no arguments";
            m_emu->reset();
            return {};
        }
        if (cmd == "render")
            return render(w);
        return "unknown command '" + cmd + "'";
    }

    std::string chip(const std::vector<std::string>& w)
    {
        if (m_emu)
            return "the chip is already chosen";
        if (w.size() < 2)
            return "chip needs a name";
        int64_t variant = 0;
        // Options are read before the emulator is built, as variant and m_mult are constructor
        // arguments.
        for (size_t i = 2; i < w.size(); ++i) {
            if (w[i].rfind("variant=", 0) == 0) {
                const std::string v = w[i].substr(8);
                char* end = nullptr;
                errno = 0;
                const long long n = v.empty() ? 0 : std::strtoll(v.c_str(), &end, 0);
                // v.empty() is tested first because end is still null in that case. The limits are
                // the signed ones, so 0x80000000 is refused.
                if (v.empty() || *end != '\0' || errno != 0 || n < INT32_MIN || n > INT32_MAX)
                    return "variant must be a 32-bit integer";
                variant = n;
            } else if (w[i].rfind("mult=", 0) == 0) {
                // m_mult therefore stays 1 for the other chips, ay8930 among them, and the rate
                // formulas can multiply by it without a case for each chip.
                if (w[1] != "ay" && w[1] != "dcsg")
                    return "mult= is not an option of " + w[1];
                if (!parseUnsigned(w[i].substr(5), 64, m_mult) || m_mult == 0)
                    return "mult must be 1 to 64";
            } else {
                return "unknown chip option '" + w[i] + "'";
            }
        }
        if (w[1] == "opll") {
            m_emu = std::make_unique<OPLL_Emu>(static_cast<int32_t>(variant));
        } else if (w[1] == "ym3526" || w[1] == "ym3812" || w[1] == "ymf262") {
            // The name fixes the variant (0, 1, 2); any other variant= is refused.
            const int64_t named = w[1] == "ym3526" ? 0 : w[1] == "ym3812" ? 1 : 2;
            // Without an option variant is 0, which would not match ym3812 or ymf262, so the test
            // applies only when a word follows the name. By now that word can only be variant=,
            // since mult= was refused above.
            if (w.size() > 2 && variant != named)
                return "variant " + std::to_string(variant) + " is not supported by " + w[1];
            if (named == 2)
                m_emu = std::make_unique<OPL3_Emu>();
            else
                m_emu = std::make_unique<OPLX_Emu>(static_cast<int32_t>(named));
        } else if (w[1] == "ay" || w[1] == "ay8930") {
            if (w[1] == "ay")
                m_emu = std::make_unique<AYEmu>(m_mult);
            else
                m_emu = std::make_unique<AY8930Emu>(m_mult);
        } else if (w[1] == "dcsg") {
            m_emu = std::make_unique<DCSG_Emu>(static_cast<int32_t>(variant), m_mult);
        } else if (w[1] == "opk") {
            m_emu = std::make_unique<OPK_Emu>(static_cast<int32_t>(variant));
        } else if (w[1] == "socket") {
            m_emu = std::make_unique<Daskell_emu>();
        } else {
            return "unknown chip '" + w[1] + "'";
        }
        const ChipInfo& info = *m_emu->getInfo();
        m_clock = info.clocks.empty() ? 0.0 : info.clocks[static_cast<size_t>(info.defaultClockIndex)];
        return {};
    }

    // Sets the clock from which the rates are derived. m_clock and the emulator change only after
    // the checks have passed. A value in Hz alters just the rates computed in this class; the
    // emulator is told only of a clock chosen by index.
    std::string clock(const std::vector<std::string>& w)
    {
        if (w.size() != 2)
            return "clock takes one value: <Hz> or #<index>";
        // The rate is already in the WAV header by then, and commit rewrites just the sizes.
        if (m_wav.isOpen())
            return "the clock cannot change after rendering started";
        const ChipInfo& info = *m_emu->getInfo();
        double hz = 0;
        uint64_t index = 0;
        const bool byIndex = w[1][0] == '#';
        if (byIndex) {
            if (!parseUnsigned(w[1].substr(1), UINT64_MAX, index) || index >= info.clocks.size())
                return "no clock " + w[1] + " (the chip has " + std::to_string(info.clocks.size()) + ")";
            hz = info.clocks[index];
        } else if (!parseDouble(w[1], hz) || !std::isfinite(hz) || hz <= 0 || hz > kMaxClockHz) {
            return "clock must be above 0 and at most 100 MHz";
        }
        // Output frames per second: 3.6 MHz with a divider of 72 and mult 1 is 50000 Hz, and --sum
        // 100 makes it 500 Hz.
        const double rate = hz / static_cast<double>(info.clockDivider) * static_cast<double>(m_mult) / static_cast<double>(m_sum);
        // The header holds a whole 32-bit rate: 0.5 still rounds to 1, while 0.4 rounds to 0 and
        // is refused.
        if (std::llround(rate) < 1 || rate > 4294967295.0) {
            char text[160];
            std::snprintf(text, sizeof text, "output rate %.6g Hz does not fit a WAV header", rate);
            return text;
        }
        m_clock = hz;
        if (byIndex)
            m_emu->selectClock(index, rate);
        return {};
    }

    std::string init(const std::vector<std::string>& w)
    {
        uint64_t frames = 0;
        if (w.size() < 2 || w.size() > 3)
            return "init takes <maxFrames> [folder]";
        if (!parseUnsigned(w[1], kMaxInitFrames, frames) || frames == 0)
            return "maxFrames must be 1 to " + std::to_string(kMaxInitFrames);
        m_emu->initialize(frames, w.size() == 3 ? w[2].c_str() : nullptr, 0);
        // Only render asks for this flag; register writes, options and reset are passed to the
        // chip before init too.
        m_initialized = true;
        return {};
    }

    // Checks each number against the width it is cast to, so the casts lose nothing: 0x1FF as a
    // value is an error, not 0xFF. The optional fourth word is passed on as given, or as 0 when
    // left out.
    std::string writeReg(const std::vector<std::string>& w)
    {
        uint64_t reg = 0, value = 0, port = 0;
        if (w.size() < 3 || w.size() > 4)
            return "w takes <reg> <value> [port|code]";
        if (!parseUnsigned(w[1], 0xFFFF, reg))
            return "register '" + w[1] + "' is not 0 to 0xFFFF";
        if (!parseUnsigned(w[2], 0xFF, value))
            return "value '" + w[2] + "' is not 0 to 0xFF";
        if (w.size() == 4 && !parseUnsigned(w[3], 0xFFFFFFFF, port))
            return "port '" + w[3] + "' is not 0 to 0xFFFFFFFF";
        m_emu->writeRegister(static_cast<uint16_t>(reg), static_cast<uint8_t>(value), static_cast<uint32_t>(port));
        return {};
    }

    std::string param(const std::vector<std::string>& w)
    {
        uint64_t index = 0;
        double value = 0;
        if (w.size() != 3)
            return "p takes <index> <value>";
        if (!parseUnsigned(w[1], UINT64_MAX, index))
            return "option index '" + w[1] + "' is not an unsigned number";
        if (!parseDouble(w[2], value))
            return "option value '" + w[2] + "' is not a number";
        m_emu->setParam(index, static_cast<float>(value));  // NaN and huge values go through: the chip decides
        return {};
    }

    // Must use the same formula as clock, whose check keeps a rate set by the script within 1 to
    // 4294967295 here. It is called at the first render, or by run if there was none, so that
    // clock commands before that point still count.
    bool openWav()
    {
        const ChipInfo& info = *m_emu->getInfo();
        const double rate = m_clock / static_cast<double>(info.clockDivider) * static_cast<double>(m_mult) / static_cast<double>(m_sum);
        if (!m_wav.open(m_outPath, static_cast<unsigned>(info.outputCount), static_cast<uint32_t>(std::llround(rate)))) {
            std::cerr << "chip-render: cannot create " << m_outPath << "\n";
            return false;
        }
        return true;
    }

    // Renders in chunks and folds each run of m_sum chip frames into one output frame by adding
    // them per channel. m_acc and m_pending outlive the call, so a group may span commands: with
    // --sum 18, render 10 and then render 8 write one frame.
    std::string render(const std::vector<std::string>& w)
    {
        if (w.size() != 2)
            return "render takes <frames> or <seconds>s";
        if (!m_initialized)
            return "render before init";
        const ChipInfo& info = *m_emu->getInfo();
        uint64_t frames = 0;
        if (w[1].back() == 's') {
            double seconds = 0;
            // m_sum is left out, since the argument counts chip frames: 0.5s at 50000 Hz is 25000
            // frames, with or without --sum.
            const double rate = m_clock / static_cast<double>(info.clockDivider) * static_cast<double>(m_mult);
            // A lone s leaves an empty number, which parseDouble refuses. The 1e12 cap keeps
            // llround within its range.
            if (!parseDouble(w[1].substr(0, w[1].size() - 1), seconds) || !std::isfinite(seconds) || seconds < 0 ||
                seconds * rate > 1e12)
                return "seconds must be a number from 0 on";
            frames = static_cast<uint64_t>(std::llround(seconds * rate));
        } else if (!parseUnsigned(w[1], UINT64_MAX, frames)) {
            return "frames '" + w[1] + "' is not an unsigned number";
        }
        const unsigned outputs = static_cast<unsigned>(info.outputCount);
        // Tested before the file is opened or the chip runs. Frames carried over count too: 10
        // pending and 26 new ones with --sum 18 make two output frames, not one.
        if ((m_wav.frames() + (m_pending + frames) / m_sum) * 4ull * outputs > WavWriter::kMaxDataBytes)
            return "the output would not fit a WAV file";
        if (!m_wav.isOpen() && !openWav())
            return "cannot create the output file";
        if (m_acc.empty())
            m_acc.assign(outputs, 0);
        std::vector<std::vector<int32_t>> bufs(outputs, std::vector<int32_t>(kRenderChunk));
        std::vector<int32_t*> ptrs(outputs);
        std::vector<int32_t> out;
        while (frames > 0) {
            const uint64_t n = frames < kRenderChunk ? frames : kRenderChunk;
            for (unsigned c = 0; c < outputs; ++c) {
                // Clears what the previous chunk left, so an output that the chip adds to or
                // leaves alone does not repeat old samples.
                std::fill(bufs[c].begin(), bufs[c].begin() + static_cast<std::ptrdiff_t>(n), 0);
                ptrs[c] = bufs[c].data();
            }
            m_emu->render(ptrs.data(), n);
            out.clear();
            for (uint64_t i = 0; i < n; ++i) {
                for (unsigned c = 0; c < outputs; ++c)
                    m_acc[c] += bufs[c][i];
                if (++m_pending == m_sum) {
                    for (unsigned c = 0; c < outputs; ++c) {
                        out.push_back(static_cast<int32_t>(m_acc[c]));
                        m_acc[c] = 0;
                    }
                    m_pending = 0;
                }
            }
            // A chunk may complete no frame at all: with --sum 1048576 and nothing pending, the
            // first 15 full chunks write 0 frames and the 16th writes one.
            if (!m_wav.write(out.data(), out.size() / outputs))
                return "cannot write the output file";
            frames -= n;
        }
        return {};
    }

    std::string m_script;
    uint64_t m_sum;
    std::string m_outPath;
    std::unique_ptr<ChipEmu> m_emu;
    double m_clock = 0;
    uint64_t m_mult = 1;  // frames per chip step (PSGs)
    bool m_initialized = false;
    WavWriter m_wav;
    std::vector<int64_t> m_acc;
    // Chip frames already added into m_acc; below m_sum between commands.
    uint64_t m_pending = 0;
};

void printRow(const char* name, const int32_t* v, int n)
{
    std::printf("%s:", name);
    for (int i = 0; i < n; ++i)
        std::printf(" %d", v[i]);
    std::printf("\n");
}

// Prints the shared tables, then computes them again into separate memory and compares the two
// byte by byte. Status 1 means a difference, which keeps it apart from the 2 of usage and script
// errors.
int printTables()
{
    OPLX_buildTables();
    printRow("logSin", OPLX_logSinTable, 256);
    printRow("exp", OPLX_expTable, 256);
    for (int row = 0; row < 8; ++row) {
        std::printf("wave%d:", row);
        for (int p = 0; p < 1024; ++p)
            std::printf(" %u", OPLX_waveTable[row][p]);
        std::printf("\n");
    }
    auto logSin = std::make_unique<int32_t[]>(256);
    auto exp = std::make_unique<int32_t[]>(256);
    auto wave = std::make_unique<uint16_t[][1024]>(8);
    OPLX_computeTables(logSin.get(), exp.get(), wave.get());
    const bool same = std::memcmp(logSin.get(), OPLX_logSinTable, sizeof OPLX_logSinTable) == 0 &&
                      std::memcmp(exp.get(), OPLX_expTable, sizeof OPLX_expTable) == 0 &&
                      std::memcmp(wave.get(), OPLX_waveTable, sizeof OPLX_waveTable) == 0;
    std::printf("rebuild: %s\n", same ? "unchanged" : "CHANGED");
    return same ? 0 : 1;
}

int usage()
{
    std::cerr << "usage: chip-render <script> [--sum N] -o <out.wav>\n       chip-render --tables\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (toolhelp::asked(argc, argv))
        return toolhelp::answer([] { usage(); });
    std::string script, out;
    uint64_t sum = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--tables")
            return argc == 2 ? printTables() : usage();
        // A --sum or -o without a value fails the i + 1 test, and its leading dash keeps it from
        // being taken as the script, so it ends in usage. So does a second script name.
        if (a == "--sum" && i + 1 < argc) {
            if (!parseUnsigned(argv[++i], 1u << 20, sum) || sum == 0) {
                std::cerr << "chip-render: --sum takes 1 to " << (1u << 20) << "\n";
                return 2;
            }
        } else if (a == "-o" && i + 1 < argc) {
            out = argv[++i];
        } else if (script.empty() && !a.empty() && a[0] != '-') {
            script = a;
        } else {
            return usage();
        }
    }
    if (script.empty() || out.empty())
        return usage();
    std::ifstream in(script);
    if (!in) {
        std::cerr << "chip-render: cannot read " << script << "\n";
        return 2;
    }
    Renderer r(script, sum);
    return r.run(in, out) ? 0 : 2;
}
