// param: build a descriptor from FIELD=VALUE arguments and convert or print values.
// scala: load a Scala file and print what the slot tuning would receive.
#include "Commands.h"

#include <TVK/Log.h>
#include <TVK/ParameterInfo.h>
#include <TVK/ScalaFile.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Succeeds only when strtof consumes the whole, non-empty text. It also reads "nan" and "inf",
// which the nan rows of kTable rely on. value is overwritten even on failure.
bool parseFloat(const char* text, float& value)
{
    char* end = nullptr;
    value = std::strtof(text, &end);
    return end != text && *end == '\0';
}

bool parseUnsigned(const char* text, unsigned long& value)
{
    char* end = nullptr;
    // strtoul sets errno on overflow but never clears it, so an old ERANGE would make a good
    // number fail the test below.
    errno = 0;
    value = std::strtoul(text, &end, 10);
    // strtoul accepts a minus sign and wraps the result, turning "-1" into the largest unsigned
    // long without an error; hence the test of the first character.
    return end != text && *end == '\0' && errno == 0 && text[0] != '-';
}

// Applies one FIELD=VALUE argument; false when it is not one.
bool applyField(ParameterInfo& info, size_t& textSize, const std::string& arg)
{
    // Splits at the first '=', so the value may hold more of them: "format=a=b" gives the key
    // "format" and the value "a=b".
    const size_t eq = arg.find('=');
    if (eq == std::string::npos)
        return false;
    const std::string key = arg.substr(0, eq);
    const std::string value = arg.substr(eq + 1);
    unsigned long number = 0;
    float real = 0.0f;
    // A value that fails its test falls through the chain to the final else and is refused. "mode"
    // is the exception: whatever is not a 32-bit number, such as a name, goes to
    // getDisplayModeFromText, so the order of its two branches matters. The upper bound keeps the
    // cast from dropping bits where unsigned long has 64.
    if (key == "type" && parseUnsigned(value.c_str(), number) && number <= 0xFFFFFFFFul)
        info.type = static_cast<uint32_t>(number);
    else if (key == "mode" && parseUnsigned(value.c_str(), number) && number <= 0xFFFFFFFFul)
        info.displayMode = static_cast<uint32_t>(number);
    else if (key == "mode")
        info.displayMode = ParameterInfo::getDisplayModeFromText(value);
    else if (key == "min" && parseFloat(value.c_str(), real))
        info.minValue = real;
    else if (key == "max" && parseFloat(value.c_str(), real))
        info.maxValue = real;
    else if (key == "factor" && parseFloat(value.c_str(), real))
        info.factor = real;
    else if (key == "offset" && parseFloat(value.c_str(), real))
        info.offset = real;
    else if (key == "list")
        info.setValueList(value.c_str());
    else if (key == "format")
        info.setFormat(value.c_str());
    else if (key == "size" && parseUnsigned(value.c_str(), number) && number >= 1 && number <= 4096)
        textSize = number;
    else
        return false;
    return true;
}

// Runs one request; results one per value (or one for "info"). False on bad arguments.
bool runParam(const std::vector<std::string>& args, std::vector<std::string>& results)
{
    ParameterInfo info;
    size_t textSize = 256;
    size_t i = 0;
    // Fields are the leading arguments that contain '='; the first one without it is the
    // operation. A field placed after pack, unpack or text is read as a value and refused there.
    for (; i < args.size() && args[i].find('=') != std::string::npos; ++i)
        if (!applyField(info, textSize, args[i])) {
            std::fprintf(stderr, "param: bad field '%s'\n", args[i].c_str());
            return false;
        }
    // Only fields, or nothing at all, were given. This has to come before args[i++] below, which
    // would read past the end.
    if (i == args.size()) {
        std::fprintf(stderr, "param: missing pack|unpack|text|info\n");
        return false;
    }
    const std::string op = args[i++];
    if (op == "info") {
        const char* list = info.valueList;
        const char* format = info.format;
        char line[1200];
        // Either pointer may be null, and null must not reach %s, so "(none)" stands in. Text
        // longer than the buffer is cut by snprintf. Nine significant digits are enough to restore
        // a float exactly, which is why 0.1 prints as 0.100000001.
        std::snprintf(line, sizeof line, "min=%.9g max=%.9g list=%s format=%s usable=%d",
                      static_cast<double>(info.minValue), static_cast<double>(info.maxValue),
                      list ? list : "(none)", format ? format : "(none)",
                      info.hasUsableNumberFormat() ? 1 : 0);
        results.push_back(line);
        return true;
    }
    // Checked before the loop, so that its last else can only mean unpack, and so that an unknown
    // operation is reported even when no values follow.
    if (op != "pack" && op != "unpack" && op != "text") {
        std::fprintf(stderr, "param: unknown operation '%s'\n", op.c_str());
        return false;
    }
    for (; i < args.size(); ++i) {
        float value = 0.0f;
        if (!parseFloat(args[i].c_str(), value)) {
            std::fprintf(stderr, "param: bad value '%s'\n", args[i].c_str());
            return false;
        }
        if (op == "text") {
            // A fresh zeroed buffer for each value, exactly as long as the size passed to
            // toString. With "size=5" that is five chars including the terminator, which lets a
            // row of kTable try a format longer than its buffer.
            std::vector<char> buffer(textSize, '\0');
            info.toString(buffer.data(), value, textSize);
            results.emplace_back(buffer.data());
            continue;
        }
        // Both calls change value in place; the converted number is then printed from the same
        // variable.
        if (op == "pack")
            info.pack01(value);
        else
            info.unpack01(value);
        char line[64];
        std::snprintf(line, sizeof line, "%.9g", static_cast<double>(value));
        results.push_back(line);
    }
    return true;
}

// The cases a reviewer wants to see at a glance.
const std::vector<std::vector<std::string>> kTable = {
    {"type=1", "min=0", "max=10", "unpack", "0.55"},
    {"type=1", "min=0", "max=10", "pack", "6"},
    {"type=2", "offset=0", "factor=1", "pack", "0.3"},
    {"list=a||c", "info"},
    {"mode=4", "text", "0.25", "0.5", "1"},
    {"mode=5", "text", "0.5", "1", "0"},
    {"mode=9", "format=a|b|c", "text", "0.4", "1.0"},
    {"mode=12", "format=0123456789", "size=5", "text", "0"},
    {"mode=1", "format=%s%n", "text", "0.5"},
    {"mode=1", "format=%d", "text", "0.5"},
    {"mode=1", "format=%f%f", "text", "0.5"},
    {"mode=1", "format=%*f", "text", "0.5"},
    {"mode=0", "type=1", "text", "nan", "-5", "1e30"},
    {"mode=0", "type=3", "list=a|b|c", "text", "nan", "-5", "1e30"},
    {"mode=9", "format=a|b|c", "text", "nan", "-5", "1e30"},
};

int printTable()
{
    // Each row takes the same path as command line arguments and becomes one line: the arguments,
    // "=>", then every result in quotes. The first row that runParam refuses ends the run with 1.
    for (const auto& args : kTable) {
        std::vector<std::string> results;
        if (!runParam(args, results))
            return 1;
        std::string line;
        for (const std::string& a : args)
            line += (line.empty() ? "" : " ") + a;
        line += " =>";
        for (const std::string& r : results)
            line += " \"" + r + "\"";
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

} // namespace

int cmdParam(int argc, char** argv)
{
    // Recognised only as the sole argument. Next to others, "--table" has no '=' and would be
    // taken for an unknown operation.
    if (argc == 1 && std::strcmp(argv[0], "--table") == 0)
        return printTable();
    if (argc < 1) {
        std::fprintf(stderr, "usage: tvk-cli param [FIELD=VALUE...] pack|unpack|text VALUE... | info\n"
                             "       tvk-cli param --table\n"
                             "fields: type mode min max factor offset list format size\n");
        return 2;
    }
    // Results are printed only after the whole request succeeds: for "pack 1 x" the bad "x" means
    // that the result for 1 is not printed either.
    std::vector<std::string> results;
    if (!runParam(std::vector<std::string>(argv, argv + argc), results))
        return 2;
    for (const std::string& r : results)
        std::printf("%s\n", r.c_str());
    return 0;
}

int cmdScala(int argc, char** argv)
{
    if (argc < 1 || argc > 2) {
        std::fprintf(stderr, "usage: tvk-cli scala FILE [CENTRE]\n");
        return 2;
    }
    long centre = 60;
    if (argc == 2) {
        char* end = nullptr;
        errno = 0;
        centre = std::strtol(argv[1], &end, 10);
        // The bounds also ensure that the cast to int below cannot change the number.
        if (end == argv[1] || *end != '\0' || errno == ERANGE || centre < -1000000 || centre > 1000000) {
            std::fprintf(stderr, "scala: bad centre key '%s'\n", argv[1]);
            return 2;
        }
    }
    // Refusals are log lines; show them.
    g_pluginStream = &std::cerr;
    ScalaFile file(argv[0], static_cast<int>(centre));
    const bool loaded = file.load();
    // Cleared before the result is tested, so the failure return does not leave the stream set
    // either.
    g_pluginStream = nullptr;
    if (!loaded) {
        std::fprintf(stderr, "scala: cannot use %s\n", argv[0]);
        return 1;
    }
    std::printf("description: %s\n", file.description().c_str());
    std::printf("pitches: %zu\n", file.pitches().size());
    for (const ScalaPitch& p : file.pitches())
        std::printf("pitch: %.17g %.17g %s\n", p.cents, p.ratio, p.text.c_str());
    // copyTable receives only a pointer, so the array must have kKeys entries. Seventeen
    // significant digits let a reader restore each double exactly.
    double table[ScalaFile::kKeys];
    file.copyTable(table);
    for (int key = 0; key < ScalaFile::kKeys; ++key)
        std::printf("offset %d: %.17g\n", key, table[key]);
    return 0;
}
