/*
 * Turns a numbered map of key=value lines into one NUL-terminated text in a block's payload, and
 * back. Both writers build the text in memory first and share one store step, which also derives
 * the block's size. Reading splits by line, then by ";", then by "=", and merges the result into
 * the caller's map.
 */
#include "CustomDataText.h"

#include <TVK/Strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace tessiv::Vexa {

namespace {

constexpr char kEscapedEquals = 0x01;
constexpr char kEscapedSemicolon = 0x02;

std::string nestedMapText(const NestedMap& data)
{
    std::string out;
    uint64_t next = 0;
    for (const auto& [line, entries] : data) {
        // Line numbers without an entry are empty lines.
        for (uint64_t k = next; k < line; ++k)
            out += '\n';
        bool first = true;
        for (const auto& [key, value] : entries) {
            if (!first)
                out += ';';
            first = false;
            out += key;
            out += '=';
            for (char c : value)
                out += c == '=' ? kEscapedEquals : c == ';' ? kEscapedSemicolon : c;
        }
        out += '\n';
        next = std::max(next, line) + 1;
    }
    return out;
}

// A text that does not fit leaves the area empty.
void storeText(CustomData* block, const std::string& out)
{
    char* text = reinterpret_cast<char*>(block->payload());
    // Clearing the whole area keeps no tail of a longer earlier text behind the new terminator.
    std::memset(text, 0, kNestedMapTextArea);
    if (out.size() < kNestedMapTextArea)
        std::memcpy(text, out.c_str(), out.size() + 1);
    text[kNestedMapTextArea - 1] = 0;
    // The terminator is not counted: "a=1" plus its line break gives 4 + 32 = 36.
    block->size = static_cast<int32_t>(std::strlen(text) + kCustomDataHeaderSize);
}

} // namespace

void writeNestedMap(CustomData* block, const NestedMap& data) { storeText(block, nestedMapText(data)); }

bool writeNestedMapIfFits(CustomData* block, const NestedMap& data)
{
    const std::string text = nestedMapText(data);
    // The terminator needs a byte too, so the longest text that fits is 32,255 bytes.
    if (text.size() >= kNestedMapTextArea)
        return false;
    storeText(block, text);
    return true;
}

void readNestedMap(const CustomData* block, NestedMap& data, bool keepEmptyLines)
{
    const char* text = reinterpret_cast<const char*>(block) + kCustomDataHeaderSize;
    if (text[0] == 0)
        return;
    // Writers keep the area's last byte 0; a block that was not written here may not.
    const vktstring whole(text, strnlen(text, kNestedMapTextArea - 1));
    std::vector<vktstring> lines;
    splitLines(whole, lines, false);

    for (size_t p = 0; p < lines.size(); ++p) {
        const vktstring& line = lines[p];
        // Skipped lines still advance p, so later lines keep their numbers.
        if (line.empty() && !keepEmptyLines)
            continue;
        std::map<std::string, std::string> entries;
        std::vector<vktstring> parts;
        splitString(line, vktstring(";"), parts);
        for (const vktstring& part : parts) {
            std::vector<vktstring> pair;
            splitString(part, vktstring("="), pair);
            if (pair.size() != 2)
                continue;
            std::string value = pair[1];
            // Restored only after both splits, otherwise a "=" or ";" inside a value would act as
            // a separator.
            std::replace(value.begin(), value.end(), kEscapedEquals, '=');
            std::replace(value.begin(), value.end(), kEscapedSemicolon, ';');
            entries[pair[0]] = std::move(value);
        }
        data[p] = std::move(entries);
    }
}

} // namespace tessiv::Vexa
