// Case folding of names for finding them: what a typed word and a listed name are
// compared by, whatever letters they use.
#pragma once

#include <string>

namespace tessiv {

// The text with its case folded and its characters in one canonical form, so that
// "über" and "ÜBER" (or a decomposed "Ü") fold alike. Text that is not UTF-8 folds
// its ASCII letters only.
std::string foldedForFind(const std::string& text);

} // namespace tessiv
