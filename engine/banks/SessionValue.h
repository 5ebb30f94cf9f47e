// A number that a session, preset or state chunk gives, or that a view sets: hand-edited
// or written by another version, it may hold anything, NaN, an infinity, 1e308 or no
// number at all. Every such value goes through the core's one reader (TVK/OutsideValue.h)
// before it reaches a setting: held to the range of what it sets and made finite, with
// one line naming each value that was held or replaced, so it can neither drive the
// output nor be saved back as nan or inf.
#pragma once

#include <TVK/Log.h>
#include <TVK/OutsideValue.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

namespace tessiv::Vexa {

using SessionRange = tessiv::ValueRange;
using tessiv::ValueKind;

// A range for values that have none of their own: any finite float.
constexpr SessionRange kAnyFiniteFloat{-double(FLT_MAX), double(FLT_MAX), 0.0};
// The engine's global tuning: an octave either way, in cents.
constexpr SessionRange kGlobalTuningRange{-1200.0, 1200.0, 0.0};

// The line for a value that was not taken as given; none for one that was.
inline void logSessionValue(const std::string& name, const char* text, const tessiv::OutsideValue& value,
                            const SessionRange& range)
{
    switch (value.taken) {
    case tessiv::ValueTaken::AsGiven:
        return;
    case tessiv::ValueTaken::Held:
        logWarning("Session value ", name, " ", value.read, " held to ", value.value, " (its range: ", range.lo,
                   " to ", range.hi, ")");
        return;
    case tessiv::ValueTaken::NotANumber:
        if (text)
            logWarning("Session value ", name, " \"", text, "\" is not a number, ", value.value, " taken");
        else
            logWarning("Session value ", name, " ", value.read, " held to ", value.value, " (its range: ", range.lo,
                       " to ", range.hi, ")");
        return;
    case tessiv::ValueTaken::NotWhole:
        logWarning("Session value ", name, " \"", text ? text : "", "\" is not a whole number, ", value.value,
                   " taken");
        return;
    }
}

// The value held to range, with no line.
inline double heldToRange(double value, const SessionRange& range, ValueKind kind = ValueKind::Real)
{
    return tessiv::holdOutsideValue(value, range, kind).value;
}

// The value held to range; a value that had to be held is named in one line (the
// document being read counts them: ten and a count).
inline double heldSessionValue(const std::string& name, double value, const SessionRange& range,
                               ValueKind kind = ValueKind::Real)
{
    const tessiv::OutsideValue held = tessiv::holdOutsideValue(value, range, kind);
    logSessionValue(name, nullptr, held, range);
    return held.value;
}

// The text read strictly and held to range; a text that is no number (or no integer,
// for kind Integer) gives the range's fallback. Each value not taken as given is named
// in one line.
inline double readSessionValue(const std::string& name, const char* text, const SessionRange& range,
                               ValueKind kind = ValueKind::Real)
{
    const tessiv::OutsideValue read = tessiv::readOutsideValue(text, range, kind);
    logSessionValue(name, text, read, range);
    return read.value;
}

// As readSessionValue for an attribute: false, `out` untouched and no line, when the
// element has none.
template <typename Element, typename T>
bool readSessionAttribute(const std::string& name, const Element& element, const char* key, const SessionRange& range,
                          T& out)
{
    const char* text = element.Attribute(key);
    if (!text)
        return false;
    const ValueKind kind = std::is_integral_v<T> ? ValueKind::Integer : ValueKind::Real;
    out = T(readSessionValue(name, text, range, kind));
    return true;
}

// An integer attribute's range: its type's, the current value as the fallback.
template <typename T>
constexpr SessionRange integerRange(T fallback)
{
    return {double(std::numeric_limits<T>::min()), double(std::numeric_limits<T>::max()), double(fallback)};
}

} // namespace tessiv::Vexa
