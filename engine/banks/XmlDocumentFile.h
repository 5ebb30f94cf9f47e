// Reads a markup file into a TinyXML document through the bounded entry
// (TVK/XMLText.h): nesting beyond its bound is refused before the parse, and the
// text carries the zero bytes of slack TinyXML's character steps need.
#pragma once

#include <TVK/Strings.h>

#include <tinyxml.h>

// Same line-end rules and result as TiXmlDocument::LoadFile; false when the file
// cannot be read or does not parse. Only regular files are read; `what` names the
// file in the log line that says why another was refused.
bool loadXmlDocument(TiXmlDocument& document, const vktstring& path, const char* what = "XML file");

// The same for a document already in memory; `name` names it in the log lines.
bool parseXmlText(TiXmlDocument& document, const std::string& raw, const std::string& name);
