// Reads a markup file into a TinyXML document through the bounded entry
// (TVK/XMLText.h): a text that would cost more than its bounds is refused before
// the parse, and the text carries the zero bytes of slack TinyXML's character
// steps need.
#pragma once

#include <TVK/Strings.h>
#include <TVK/XMLText.h>

#include <tinyxml.h>

#include <string>

// Same line-end rules and result as TiXmlDocument::LoadFile; false when the file
// cannot be read, passes a bound or does not parse. Only regular files are read,
// and none larger than the bounds' text; `what` names the file in the log line
// that says why another was refused.
bool loadXmlDocument(TiXmlDocument& document, const vktstring& path, const char* what = "XML file",
                     const tessiv::XMLBounds& bounds = tessiv::XMLBounds());

// The same for a document already in memory; `name` names it in the log lines.
bool parseXmlText(TiXmlDocument& document, std::string raw, const std::string& name,
                  const tessiv::XMLBounds& bounds = tessiv::XMLBounds());
