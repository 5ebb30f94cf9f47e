// The value parsers of the opcode tables. Each is bound to one field (or one
// controller map) of a record and turns an opcode's value text into that field's
// stored form. Built once with the tables, immutable, shared by every file.
#pragma once

#include "SFZFile.h"
#include "SFZValueReaders.h"

#include <cstdint>
#include <string>
#include <type_traits>

namespace tessiv::Vexa {

// Common interface of the parsers below, so that one table can own parsers for fields of different
// types. A call gets the opcode, the octave and note offsets in force, the record to write and the
// file, which collects the level, pooled text and controllers used.
template <class R>
class ParserBase {
public:
    // True when the opcode was taken; only the on/off and crossfade-curve parsers
    // refuse, and then leave the record unchanged.
    virtual bool parse(const OpcodeEntry& entry, const SFZControlValues& control, R& record,
                       SFZFile& file) const = 0;
    // Virtual because the table destroys its parsers through pointers to this base.
    virtual ~ParserBase() = default;
    // "class target level" (maps: "class target kind controller conversion").
    virtual std::string describe() const = 0;
    // 0 scalar, 1 controller map, 2 crossfade controller map.
    virtual int family() const { return 0; }
};

// How a scalar parser reads its value.
enum class ValueRule {
    Integer8,   // low 8 bits of the integer
    Integer32,  // low 32 bits, signed
    Unsigned32, // low 32 bits
    Integer64,
    Real,
    Words,       // enum word, compared exactly; unknown words keep the field
    OnOff,       // "off" 0 / "on" 1, others refused
    CrossfadeCurve, // "gain" 0 / "power" 1, others refused
    Note,
    SwitchNote,
    MidiLo,
    MidiHi,
    Converter,
    SharedText,
};

struct EnumWord {
    const char* word;
    int32_t value;
};

// The field is reached through m_access, a function from record to field address, so one parser
// serves any number of records. T settles at compile time how text fields are stored; for the
// other fields m_rule picks the reading at run time.
template <class R, class T>
class Parser : public ParserBase<R> {
public:
    using Access = T* (*)(R&);

    // The class name, target and word table are kept as pointers, not copied, so they must outlive
    // the parser. The word list matters to the three word rules alone, scale and offset to
    // Converter alone.
    Parser(const char* className, const char* target, Access access, int32_t level, ValueRule rule,
           const EnumWord* words = nullptr, int wordCount = 0, double scale = 1.0, double offset = 0.0)
        : m_class(className), m_target(target), m_access(access), m_level(level), m_rule(rule), m_words(words),
          m_wordCount(wordCount), m_scale(scale), m_offset(offset)
    {
    }

    bool parse(const OpcodeEntry& entry, const SFZControlValues& control, R& record, SFZFile& file) const override
    {
        // Raised before the value is looked at, so a refused value raises the file's level too.
        file.raiseLevel(m_level);
        T* field = m_access(record);
        const std::string& text = entry.value;
        // Text fields are stored here whatever m_rule says; the numeric branch is not compiled for
        // them, as its casts yield numbers.
        if constexpr (std::is_same_v<T, const char*>) {
            *field = file.pool(text);
        } else if constexpr (std::is_same_v<T, std::string>) {
            *field = text;
        } else {
            switch (m_rule) {
            // The rule narrows first, then the cast fits the field's type. Nothing is clamped:
            // under Integer8, "300" becomes 44 and "-1" becomes 255.
            case ValueRule::Integer8:
            case ValueRule::Integer32:
            case ValueRule::Unsigned32:
            case ValueRule::Integer64:
                *field = static_cast<T>(narrow(integerOrZero(text)));
                break;
            case ValueRule::Real:
                *field = static_cast<T>(readReal(text));
                break;
            case ValueRule::Words:
            case ValueRule::OnOff:
            case ValueRule::CrossfadeCurve:
                // The first equal word is stored and ends the call. Without a match nothing is
                // stored and the rule decides the answer: Words still counts the opcode as taken.
                for (int i = 0; i < m_wordCount; ++i)
                    if (text == m_words[i].word) {
                        *field = static_cast<T>(m_words[i].value);
                        return true;
                    }
                return m_rule == ValueRule::Words;
            case ValueRule::Note:
            case ValueRule::SwitchNote: {
                // SwitchNote takes the sw_ pair of offsets, Note the plain pair. A negative result
                // is stored as 255, which still fits an unsigned byte.
                const bool sw = m_rule == ValueRule::SwitchNote;
                const int32_t note = parseNoteValue(text, sw ? control.sw_octave_offset : control.octave_offset,
                                                    sw ? control.sw_note_offset : control.note_offset);
                *field = static_cast<T>(note < 0 ? 255 : note);
                break;
            }
            case ValueRule::MidiLo:
            case ValueRule::MidiHi: {
                // Starting from 0 gives the field a defined value should the reader write nothing.
                // The cast to an integer field drops any fraction.
                float v = 0.0f;
                if (m_rule == ValueRule::MidiLo)
                    parseLowControllerValue(text, v);
                else
                    parseHighControllerValue(text, v);
                *field = static_cast<T>(v);
                break;
            }
            case ValueRule::Converter:
                // Offset first, then scale: with offset 10 and scale 0.5, 50 becomes 30. The value
                // passes through float before the double arithmetic, so digits beyond float
                // precision are gone.
                if constexpr (std::is_floating_point_v<T>) {
                    *field = static_cast<T>((static_cast<double>(static_cast<float>(readReal(text))) + m_offset) *
                                            m_scale);
                } else if constexpr (sizeof(T) == 1) {
                    // One-byte fields wrap on the way in and again on the result: 300 enters as 44
                    // and, with offset 0 and scale 0.5, is stored as 22.
                    const double b = static_cast<double>(lowByte(integerOrZero(text)));
                    *field = static_cast<T>(lowByte(truncateSaturated((b + m_offset) * m_scale)));
                } else {
                    // Wider integers are not narrowed before the arithmetic, and the result loses
                    // its fraction: 7 at scale 0.5 gives 3.
                    const double v = static_cast<double>(integerOrZero(text));
                    *field = static_cast<T>(truncateSaturated((v + m_offset) * m_scale));
                }
                break;
            case ValueRule::SharedText:
                break;
            }
        }
        return true;
    }

    std::string describe() const override
    {
        std::string s = std::string(m_class) + " " + m_target + " " + std::to_string(m_level);
        if (m_rule == ValueRule::Converter)
            s += " scale " + number(m_scale) + " offset " + number(m_offset);
        return s;
    }

private:
    // The 64-bit result has room for both 32-bit readings: -1 becomes 4294967295 under Unsigned32
    // and stays -1 under Integer32.
    int64_t narrow(int64_t v) const
    {
        switch (m_rule) {
        case ValueRule::Integer8:
            return lowByte(v);
        case ValueRule::Integer32:
            return static_cast<int32_t>(low32(v));
        case ValueRule::Unsigned32:
            return low32(v);
        default:
            return v;
        }
    }
    static std::string number(double v);

    const char* m_class;
    const char* m_target;
    Access m_access;
    int32_t m_level;
    ValueRule m_rule;
    const EnumWord* m_words;
    int m_wordCount;
    double m_scale;
    double m_offset;
};

std::string formatShortest(double v);
template <class R, class T>
std::string Parser<R, T>::number(double v)
{
    return formatShortest(v);
}

// describe() uses these values as indices into its word list, so both must keep the same order.
enum class CCKind : uint32_t { Depth = 0, Smooth = 1, Step = 2, Curve = 3 };
// Means that the controller comes from the opcode's indices, so 0xFFFF cannot be given as a fixed
// controller.
inline constexpr uint16_t kNumberedCC = 0xFFFF;

// Writes one member of a controller-map entry.
template <class R>
class CCMapParser : public ParserBase<R> {
public:
    using Access = SFZCCModMap* (*)(R&);
    using Convert = float (*)(const std::string&);

    CCMapParser(const char* target, Access access, int32_t numberIndex, uint16_t fixedCC, CCKind kind,
                Convert convert)
        : m_target(target), m_access(access), m_numberIndex(numberIndex), m_fixedCC(fixedCC), m_kind(kind),
          m_convert(convert)
    {
    }

    bool parse(const OpcodeEntry& entry, const SFZControlValues&, R& record, SFZFile& file) const override
    {
        if (m_kind != CCKind::Depth)
            file.raiseLevel(1);
        // A numbered controller keeps its low 16 bits, so 65537 would address controller 1.
        // m_numberIndex must be a valid position in the index array.
        const uint16_t cc = m_fixedCC != kNumberedCC
                                ? m_fixedCC
                                : static_cast<uint16_t>(static_cast<uint32_t>(entry.indices.index[m_numberIndex]));
        file.controllersUsed.insert(cc);
        const float x = m_convert(entry.value);
        // Indexing creates the entry for a new controller and finds it otherwise, so depth,
        // smooth, step and curve opcodes can fill one entry in any order. A repeated opcode
        // replaces its own member.
        SFZCCMod& mod = (*m_access(record))[cc];
        switch (m_kind) {
        case CCKind::Depth:
            mod.depth = x;
            break;
        case CCKind::Smooth:
            // A converted value of 250 is stored as 0.25.
            mod.smooth = x / 1000.0f;
            break;
        case CCKind::Step:
            mod.step = x;
            break;
        case CCKind::Curve:
            // Truncated, then cut to a byte: 2.9 gives 2.
            mod.curve = lowByte(truncateSaturated(x));
            break;
        }
        return true;
    }

    std::string describe() const override
    {
        static const char* const kKinds[] = {"depth", "smooth", "step", "curve"};
        std::string s = std::string("CCMapParser ") + m_target + " " + kKinds[static_cast<uint32_t>(m_kind)] + " ";
        s += m_fixedCC != kNumberedCC ? "cc" + std::to_string(m_fixedCC) : "number" + std::to_string(m_numberIndex);
        // The conversion is recognised by its address; any function other than parsePercentValue
        // shows as plain.
        s += m_convert == &parsePercentValue ? " percent" : " plain";
        return s;
    }
    int family() const override { return 1; }

private:
    const char* m_target;
    Access m_access;
    int32_t m_numberIndex;
    uint16_t m_fixedCC;
    CCKind m_kind;
    Convert m_convert;
};

// Crossfade controller bounds: the controller's 0-127 value, kept as a byte.
template <class R>
class CCMapParserT : public ParserBase<R> {
public:
    using Access = std::map<uint16_t, uint8_t>* (*)(R&);

    CCMapParserT(const char* target, Access access) : m_target(target), m_access(access) {}

    bool parse(const OpcodeEntry& entry, const SFZControlValues&, R& record, SFZFile& file) const override
    {
        // The controller comes from the first index, again as 16 bits. Unlike CCMapParser this
        // leaves the file's level alone, and a later opcode for the same controller replaces the
        // bound.
        const auto cc = static_cast<uint16_t>(static_cast<uint32_t>(entry.indices.index[0]));
        file.controllersUsed.insert(cc);
        (*m_access(record))[cc] = lowByte(integerOrZero(entry.value));
        return true;
    }
    std::string describe() const override { return std::string("CCMapParserT ") + m_target + " number0"; }
    int family() const override { return 2; }

private:
    const char* m_target;
    Access m_access;
};

} // namespace tessiv::Vexa
