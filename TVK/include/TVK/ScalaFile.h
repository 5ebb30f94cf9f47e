// Scala scale files (".scl") turned into 128 per-key cent offsets from twelve-tone
// equal temperament, scale degree 0 on a centre key.
//
// A ScalaFile is a short-lived local object: create it, load, copy the table out.
#pragma once

#include <TVK/Strings.h>

#include <cstdint>
#include <vector>

// One pitch line: a ratio "n/d", a whole-number ratio "n", or cents (holds a ".").
struct ScalaPitch {
    explicit ScalaPitch(const vktstring& line) : text(line) {}

    // Fills the numbers from the text. False when the line gives no usable pitch:
    // a ratio of zero or below, an infinite or NaN value, or a number beyond 32 bits;
    // `cause` then says which, in words.
    bool parse();

    int32_t numerator = -1;
    int32_t denominator = -1;
    double ratio = -1.0;
    double cents = -1.0;
    vktstring text;
    const char* cause = "";
};

class ScalaFile {
public:
    static constexpr int kKeys = 128;

    // Keys outside 0..127 are kept (low 8 bits) but make load refuse the file.
    ScalaFile(const vktstring& path, int centreKey);

    // Reads and checks the file and builds the table. False when the file is missing
    // or refused (refusals log an "E:" line and keep their cause in refusal()); the
    // table then stays zero.
    bool load();
    // Why the last load refused the file; empty after a load that worked or found no file.
    const vktstring& refusal() const { return m_refusal; }
    // Fills the table from the pitches and the centre key; false (table untouched)
    // when there are no pitches or the centre key is out of range.
    bool buildTable();
    // Copies the 128 offsets, key 0 first.
    void copyTable(double* destination) const;

    const vktstring& path() const { return m_path; }
    const vktstring& folder() const { return m_folder; }
    const vktstring& description() const { return m_description; }
    uint8_t centreKey() const { return m_centreKey; }
    const std::vector<ScalaPitch>& pitches() const { return m_pitches; }
    const double* table() const { return m_table; }

private:
    bool refuse(const vktstring& cause);

    vktstring m_path;
    vktstring m_folder;
    vktstring m_description;
    vktstring m_refusal;
    int m_givenCentreKey;
    uint8_t m_centreKey;
    bool m_centreKeyValid;
    std::vector<ScalaPitch> m_pitches;
    double m_table[kKeys] = {};
};
