// Reads a markup file into a TinyXML document. TinyXML's own LoadFile parses a
// buffer of exactly the file's size, and its name reader steps over a multi-byte
// character's lead byte without checking the end: a file ending in such a byte
// reads past the buffer. Here the text carries a few zero bytes of slack.
#pragma once

#include <TVK/Strings.h>

#include <tinyxml.h>

// Same line-end rules and result as TiXmlDocument::LoadFile; false when the file
// cannot be read or does not parse. Only regular files are read; `what` names the
// file in the log line that says why another was refused.
bool loadXmlDocument(TiXmlDocument& document, const vktstring& path, const char* what = "XML file");

// The same for a document already in memory.
bool parseXmlText(TiXmlDocument& document, const std::string& raw);
