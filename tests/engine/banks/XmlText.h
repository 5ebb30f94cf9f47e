// Reads records from inline XML text, for cases that need one element only.
#pragma once

#include <ProgramInternal.h>

#include <tinyxml.h>

#include <string>

namespace banktest {

// Parses `xml`; the program's children are read from its root element.
inline bool scanProgram(tessiv::Vexa::ProgramInternal& program, const std::string& xml)
{
    TiXmlDocument document;
    document.Parse(xml.c_str());
    const TiXmlElement* root = document.RootElement();
    return root && program.scanChildren(root);
}

} // namespace banktest
