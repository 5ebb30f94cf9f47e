// Engine state chunks as a host stores them ("CEXK", the session text's length, its
// zlib stream), and the session numbers past every range a hostile state gives.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace tessiv::test {

// The session text of a chunk; empty for anything else.
inline std::string chunkText(const uint8_t* chunk, size_t size)
{
    if (size < 8 || std::memcmp(chunk, "CEXK", 4) != 0)
        return {};
    uint32_t length = 0;
    std::memcpy(&length, chunk + 4, 4);
    std::string text(length, '\0');
    uLongf done = length;
    if (uncompress(reinterpret_cast<Bytef*>(text.data()), &done, chunk + 8, uLong(size - 8)) != Z_OK || done != length)
        return {};
    return text;
}

inline std::vector<uint8_t> chunkOf(const std::string& text)
{
    std::vector<uint8_t> chunk(8 + compressBound(uLong(text.size())));
    std::memcpy(chunk.data(), "CEXK", 4);
    const auto length = uint32_t(text.size());
    std::memcpy(chunk.data() + 4, &length, 4);
    uLongf size = uLongf(chunk.size() - 8);
    EXPECT_EQ(compress(chunk.data() + 8, &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size())), Z_OK);
    chunk.resize(8 + size);
    return chunk;
}

// The saved session with slot 0's main level at 1e308, its polyphony at 0, its
// velocity tracking and pitch-bend range at 1e308, the global tuning NaN and the zoom
// infinite; a failure for each that the text does not hold.
inline std::string hostileSession(std::string text)
{
    const std::pair<const char*, const char*> hostile[] = {
        {"<Main id=\"0\" value=\"[^\"]*\"", "<Main id=\"0\" value=\"1e308\""},
        {" poly=\"[^\"]*\"", " poly=\"0\""},
        {" veltrack=\"[^\"]*\"", " veltrack=\"1e308\""},
        {" pb_range=\"[^\"]*\"", " pb_range=\"1e308\""},
        {" globalTuning=\"[^\"]*\"", " globalTuning=\"nan\""},
        {" viewZoomRatio=\"[^\"]*\"", " viewZoomRatio=\"inf\""},
    };
    for (const auto& [pattern, value] : hostile) {
        const std::string before = text;
        text = std::regex_replace(text, std::regex(pattern), value, std::regex_constants::format_first_only);
        EXPECT_NE(text, before) << "the state holds " << pattern;
    }
    return text;
}

// The saved session made into documents the engine refuses whole: slot 0 without a
// program name, with an empty one, and naming a program the instrument lacks; each
// also gives a global tuning, which must not be taken.
inline std::vector<std::pair<std::string, std::string>> refusedSessions(const std::string& text)
{
    std::vector<std::pair<std::string, std::string>> refused;
    const std::pair<const char*, const char*> names[] = {
        {"no name", ""}, {"an empty name", " name=\"\""}, {"a missing program", " name=\"NoSuchProgram\" bankId=\"-1\""}};
    for (const auto& [what, name] : names) {
        std::string document =
            std::regex_replace(text, std::regex("(<Slot id=\"0\"[^>]*?) name=\"[^\"]*\"( bankId=\"[^\"]*\")?"),
                               std::string("$1") + name, std::regex_constants::format_first_only);
        EXPECT_NE(document, text) << what;
        document = std::regex_replace(document, std::regex(" globalTuning=\"[^\"]*\""), " globalTuning=\"77\"",
                                      std::regex_constants::format_first_only);
        refused.emplace_back(what, document);
    }
    return refused;
}

// Every attribute value of the session text that is a number is finite, and the
// hostile values came back held.
inline void expectSavedHeld(const std::string& text)
{
    ASSERT_FALSE(text.empty());
    const std::regex attribute("=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), attribute); it != std::sregex_iterator(); ++it) {
        const std::string value = (*it)[1];
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        if (!value.empty() && end && *end == 0) {
            EXPECT_TRUE(std::isfinite(number)) << value;
        }
    }
    EXPECT_NE(text.find("<Main id=\"0\" value=\"4\""), std::string::npos);
    EXPECT_NE(text.find(" poly=\"1\""), std::string::npos);
}

} // namespace tessiv::test
