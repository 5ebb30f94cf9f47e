// Attribute readers shared by the bank, program and element readers. A number
// counts as absent unless its whole text parses.
#pragma once

#include <TVK/Strings.h>

#include <tinyxml.h>

#include <cstdint>

namespace tessiv::Vexa::xml {

bool readText(const TiXmlElement* element, const char* key, vktstring& out);
// Optional sign and decimal digits, within int32.
bool readInt32(const TiXmlElement* element, const char* key, int32_t& out);
// Decimal digits only, within uint32.
bool readUInt32(const TiXmlElement* element, const char* key, uint32_t& out);
// The core's locale-independent reader ('.' or ',').
bool readDouble(const TiXmlElement* element, const char* key, double& out);

// Parsing of the same texts outside XML.
bool parseInt32(const char* text, int32_t& out);
bool parseUInt32(const char* text, uint32_t& out);

// Narrowing that stays defined for any double: floats saturate at their largest
// finite value; integers take the truncated value when it fits in int64.
float toFloat(double value);
bool truncateToInt64(double value, int64_t& out);

} // namespace tessiv::Vexa::xml
