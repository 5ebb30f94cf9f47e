/*
 * Turns script text into a list of events ordered by frame. Each line is cut at "#", split into
 * blank-separated words, checked against the forms of its kind and packed into a status byte and
 * two data bytes, or into a parameter number and value. The number helpers accept a word only when
 * it is used up whole and in range. The first line that cannot be read ends the parse with its
 * number in the message; the sort runs after the last line.
 */
#include "EventScript.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

bool toNumber(const std::string& text, double& out)
{
    // strtod on an empty text stops at its terminating zero, which the test below would take for a
    // fully read number.
    if (text.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // Trailing characters fail ("12x"), and so do "nan", "inf" and an overflow such as "1e999".
    return end && *end == 0 && std::isfinite(out);
}

bool toInt(const std::string& text, int lo, int hi, int& out)
{
    double v;
    // The range is tested on the double, before the cast, so a huge value cannot overflow int.
    // "64.0" and "0x40" both pass as 64.
    if (!toNumber(text, v) || v != std::floor(v) || v < lo || v > hi)
        return false;
    out = int(v);
    return true;
}

bool toFrame(const std::string& text, double sampleRate, int64_t& out)
{
    double v;
    // "1.5s" at 48000 gives frame 72000; a lone "s" leaves an empty number and fails.
    if (!text.empty() && text.back() == 's') {
        if (!toNumber(text.substr(0, text.size() - 1), v) || v < 0)
            return false;
        out = int64_t(std::llround(v * sampleRate));
        return true;
    }
    if (!toNumber(text, v) || v < 0 || v != std::floor(v) || v > 1e15)
        return false;
    out = int64_t(v);
    return true;
}

} // namespace

bool parseEventScript(const std::string& text, double sampleRate, std::vector<ScriptEvent>& events,
                      std::string& error)
{
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        ScriptEvent e;
        // Taken off before the words are counted, so the forms below have the same length with or
        // without it.
        if (w.back() == "inf") {
            e.infAnnex = true;
            w.pop_back();
        }
        const std::string where = "line " + std::to_string(number) + ": ";
        if (w.size() < 3 || !toFrame(w[0], sampleRate, e.frame)) {
            error = where + "expected FRAME KIND ARGS";
            return false;
        }
        const std::string& kind = w[1];
        int a = 0, b = 0, ch = 1;
        const size_t n = w.size();
        // The conditions also fill a, b and ch. A known kind with a wrong count or value matches
        // no other branch and ends in the error at the bottom.
        if (kind == "on" && (n == 4 || n == 5) && toInt(w[2], 0, 127, a) && toInt(w[3], 0, 127, b) &&
            (n == 4 || toInt(w[4], 1, 16, ch))) {
            // Channels 1..16 become the low four bits: channel 10 gives 0x99.
            e.status = uint8_t(0x90 | (ch - 1));
        } else if (kind == "off" && n >= 3 && n <= 5 && toInt(w[2], 0, 127, a) && (n < 4 || toInt(w[3], 0, 127, b)) &&
                   (n < 5 || toInt(w[4], 1, 16, ch))) {
            e.status = uint8_t(0x80 | (ch - 1));
        } else if (kind == "cc" && (n == 4 || n == 5) && toInt(w[2], 0, 127, a) && toInt(w[3], 0, 127, b) &&
                   (n == 4 || toInt(w[4], 1, 16, ch))) {
            e.status = uint8_t(0xB0 | (ch - 1));
        } else if (kind == "bend" && (n == 3 || n == 4) && toInt(w[2], 0, 16383, a) && (n == 3 || toInt(w[3], 1, 16, ch))) {
            // 14-bit value, 8192 is the centre: low seven bits first.
            e.status = uint8_t(0xE0 | (ch - 1));
            // 10000 splits into b = 78 and a = 16, as 78 * 128 + 16 = 10000.
            b = a >> 7;
            a &= 0x7F;
        } else if (kind == "poly" && (n == 4 || n == 5) && toInt(w[2], 0, 127, a) && toInt(w[3], 0, 127, b) &&
                   (n == 4 || toInt(w[4], 1, 16, ch))) {
            e.status = uint8_t(0xA0 | (ch - 1));
        } else if (kind == "prog" && (n == 3 || n == 4) && toInt(w[2], 0, 127, a) && (n == 3 || toInt(w[3], 1, 16, ch))) {
            e.status = uint8_t(0xC0 | (ch - 1));
        } else if (kind == "param" && n == 4 && toInt(w[2], 0, 65535, a)) {
            double v;
            if (!toNumber(w[3], v)) {
                error = where + "bad parameter value";
                return false;
            }
            e.isParam = true;
            e.paramNumber = a;
            e.paramValue = float(v);
        } else {
            error = where + "cannot read \"" + kind + "\" event";
            return false;
        }
        e.data1 = uint8_t(a);
        e.data2 = uint8_t(b);
        events.push_back(e);
    }
    // Stable, so events on the same frame keep the order of their lines.
    std::stable_sort(events.begin(), events.end(),
                     [](const ScriptEvent& x, const ScriptEvent& y) { return x.frame < y.frame; });
    return true;
}
