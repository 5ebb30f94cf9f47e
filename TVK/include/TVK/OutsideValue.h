// The one reader of a number that comes from outside: a session, a preset, a state
// chunk, an effect's settings text or a view. Hand-edited or written by another
// version, the text may hold anything; what it gives is always a finite value inside
// the range of what it sets.
//
// Strict: the whole text (blanks around it allowed) is a decimal number, an optional
// sign, digits with a '.' or ',' fraction, an optional exponent (e E d D). "nan",
// "inf", "0x10", "5abc" and "" are no numbers and give the fallback. An integer is
// read from its whole text too: "2.5" or "1e-320" is no integer and gives the
// fallback; "99999999999" or "-1e308" is one, held to the range, never cut or wrapped.
#pragma once

namespace tessiv {

struct ValueRange {
    double lo;
    double hi;
    double fallback; // what a text that is no number (or a NaN) gives
};

enum class ValueKind { Real, Integer };

enum class ValueTaken {
    AsGiven,    // the number, inside its range
    Held,       // the number held to the nearer end of the range
    NotANumber, // the fallback: the text is no number (or the value a NaN)
    NotWhole,   // the fallback: an integer was wanted
};

struct OutsideValue {
    double value = 0.0; // what to use
    double read = 0.0;  // the number read, for Held
    ValueTaken taken = ValueTaken::AsGiven;
};

// True when the whole text is a number as above. A magnitude past the double range
// reads as an infinity of its sign, one below its least as a zero of its sign.
bool parseStrictNumber(const char* text, double& out);

// The text read as `kind` and held to `range`.
OutsideValue readOutsideValue(const char* text, const ValueRange& range, ValueKind kind = ValueKind::Real);
// A number already in hand (from a view or a host): NaN gives the fallback, the rest is
// held; an integer setting takes the whole part.
OutsideValue holdOutsideValue(double value, const ValueRange& range, ValueKind kind = ValueKind::Real);

} // namespace tessiv
