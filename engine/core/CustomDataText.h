// The nested-map text that widgets keep in a text block (flag 0x20, usually type
// 0x7E87): numbered lines of key=value pairs separated by ";". Line i is the inner
// map of line number i; "=" and ";" inside values travel as the bytes 0x01 and 0x02.
// Keys are written as they are, so keys holding "=", ";" or line breaks, and values
// holding line breaks or 0x01/0x02, do not come back as written.
#pragma once

#include "CustomData.h"

#include <cstdint>
#include <map>
#include <string>

namespace tessiv::Vexa {

using NestedMap = std::map<uint64_t, std::map<std::string, std::string>>;

// Text area at the start of the payload; its last byte is always 0.
constexpr size_t kNestedMapTextArea = 32256;

// Replaces the block's text with the map and sets size = text length + 32. A text
// that does not fit the text area is not stored: the text is empty, size 32. Flags
// and type stay; the caller marks the block as text and reports the change.
void writeNestedMap(CustomData* block, const NestedMap& data);

// As writeNestedMap, but a map whose text does not fit leaves the block as it was:
// false then.
bool writeNestedMapIfFits(CustomData* block, const NestedMap& data);

// Merges the block's text into the map: each line read replaces the inner map of its
// line number; other entries stay. Empty lines are skipped unless keepEmptyLines,
// in which case they give empty inner maps.
void readNestedMap(const CustomData* block, NestedMap& data, bool keepEmptyLines);

} // namespace tessiv::Vexa
