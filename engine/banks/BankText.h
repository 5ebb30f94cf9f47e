// Small text rules of the bank subsystem: element path clean-up, the configuration
// domain of a product and the order of a product's bank keys.
#pragma once

#include <TVK/Paths.h>
#include <TVK/Strings.h>

// Removes each "/.." together with the folder name before it, leftmost first:
// "/a/b/../../c" -> "/c". An occurrence with no "/" before it ("./../x",
// "a/../b") has no folder to remove and is left as written.
vktstring collapseParentReferences(const vktstring& path);

// vendor + "/" + product, with the maker's full name shortened.
vktstring makeProductDomain(const vktstring& vendor, const vktstring& product);

// Bank-key order: bytes compared after ASCII-only lower-casing, as signed 8-bit
// values (so UTF-8 sorts before ASCII); on a common prefix the shorter is less.
bool lessIgnoringCase(const vktstring& a, const vktstring& b);
