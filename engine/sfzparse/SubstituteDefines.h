// Plain replacement of "$" names by their values. The SFZ preprocessor uses it for
// files without directives; the bank reader and the product editor use it on
// attribute texts with defines tables of their own.
#pragma once

#include <TVK/Strings.h>

#include <cstddef>
#include <map>
#include <set>

// Define name (with its leading "$") -> value, in byte order of the names.
using SFZDefines = std::map<vktstring, vktstring>;

// Replaces, from left to right, each "$" that starts a defined name by that name's
// value. Of several names that fit at one "$" the first in table order wins, which
// is the shortest: with "$A" and "$AB" defined, "$AB" becomes value("$A") + "B".
// Unknown names stay as written and are not reported; values are not rescanned.
// A "$" that lies inside a name just replaced is skipped and reported to
// `errorText` (when given) as "Dual $ detected!!\n". Names that do not start with
// "$" can never match; an empty name is ignored rather than matching everywhere.
void substituteDefines(vktstring& text, const SFZDefines& defines, vktstring* errorText);

// Finds the define whose name starts a text at a "$": of several that fit, the
// first in table order, which is the shortest. Only the lengths the table's "$"
// names have are tried, so a long name costs one lookup, not one per length.
class DefineMatcher {
public:
    explicit DefineMatcher(const SFZDefines& defines);
    // A name just added to the table.
    void add(const vktstring& name);
    // Null when no define fits at `at`.
    const SFZDefines::value_type* match(const vktstring& text, std::size_t at) const;

private:
    const SFZDefines& m_defines;
    std::set<std::size_t> m_lengths;
};
