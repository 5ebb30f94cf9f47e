// number, format, detect, midi-text: the text layer on the command line.
#include "Commands.h"

#include <TVK/MidiText.h>
#include <TVK/Strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// "41", "0x41" or "0X41"; false for anything else or a value above 0xFF.
bool parseHexByte(const char* text, unsigned char* out)
{
    const char* digits = text;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits += 2;
    if (!*digits)
        return false;
    char* end = nullptr;
    const unsigned long value = std::strtoul(digits, &end, 16);
    if (*end || value > 0xFF || digits[0] == '-' || digits[0] == '+')
        return false;
    *out = static_cast<unsigned char>(value);
    return true;
}

bool parseHexBytes(int argc, char** argv, std::vector<unsigned char>& bytes)
{
    for (int i = 0; i < argc; ++i) {
        unsigned char b = 0;
        if (!parseHexByte(argv[i], &b)) {
            std::fprintf(stderr, "not a hex byte: %s\n", argv[i]);
            return false;
        }
        bytes.push_back(b);
    }
    return true;
}

} // namespace

// Per text: the value, "ok" when the whole text was a number, else "fail", and
// "ERANGE" when the reader reported a range error.
int cmdNumber(int argc, char** argv)
{
    if (argc < 1) {
        std::fprintf(stderr, "usage: tvk-cli number TEXT...\n");
        return 2;
    }
    for (int i = 0; i < argc; ++i) {
        double value = 0.0;
        errno = 0;
        const bool ok = stringToDouble(argv[i], &value);
        const bool range = errno == ERANGE;
        std::printf("%.17g %s%s\n", value, ok ? "ok" : "fail", range ? " ERANGE" : "");
    }
    return 0;
}

int cmdFormat(int argc, char** argv)
{
    if (argc < 1) {
        std::fprintf(stderr, "usage: tvk-cli format VALUE...\n");
        return 2;
    }
    for (int i = 0; i < argc; ++i) {
        // The C library's reader, so that nan and inf can be given.
        char* end = nullptr;
        const double value = std::strtod(argv[i], &end);
        if (end == argv[i] || *end) {
            std::fprintf(stderr, "not a number: %s\n", argv[i]);
            return 2;
        }
        vktstring text;
        formatDouble(text, false, value);
        std::printf("%s\n", text.c_str());
    }
    return 0;
}

// Prints the encoding name and the mark length on one line, then the report when
// detection wrote one.
int cmdDetect(int argc, char** argv)
{
    std::vector<unsigned char> bytes;
    if (!parseHexBytes(argc, argv, bytes))
        return 2;
    int markLength = 0;
    std::string report;
    const TextEncoding id = detectTextEncoding(bytes.data(), bytes.size(), &markLength, &report);
    std::printf("%s mark %d\n", textEncodingName(id), markLength);
    if (!report.empty())
        std::printf("%s", report.c_str());
    return 0;
}

// One to three bytes; missing data bytes are 0.
int cmdMidiText(int argc, char** argv)
{
    std::vector<unsigned char> bytes;
    if (argc < 1 || argc > 3 || !parseHexBytes(argc, argv, bytes)) {
        std::fprintf(stderr, "usage: tvk-cli midi-text STATUS [DATA1 [DATA2]]\n");
        return 2;
    }
    bytes.resize(3, 0);
    char line[64] = {};
    midiMessageToText(line, sizeof line, bytes.data(), false);
    std::printf("%s\n", line);
    return 0;
}
