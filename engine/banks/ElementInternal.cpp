/*
 * Fills an element record from the children of its XML node, passing defines and properties to the
 * base parsers. The first child that fails ends the scan with false; what was read before it stays
 * in the record.
 */
#include "ElementInternal.h"

#include <TVK/Log.h>

#include <tinyxml.h>

#include <cstring>

namespace tessiv::Vexa {

bool ElementInternal::scanChildren(const TiXmlNode* node)
{
    if (!node || !node->ToElement())
        return false;
    try {
        for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
            // Comments and text nodes are skipped.
            if (child->Type() != TiXmlNode::TINYXML_ELEMENT)
                continue;
            const char* type = child->Value();
            if (!std::strcmp(type, "Define") || !std::strcmp(type, "define")) {
                vktstring error;
                if (!parseDefine(child, error)) {
                    logWarning("ElementInternal::scanChildren parse:", error);
                    return false;
                }
            } else if (!std::strcmp(type, "Property")) {
                if (!addProperty(child))
                    return false;
            } else {
                // Unknown child elements are logged and passed over, so they do not fail the
                // element.
                logInfo("Element child->Type()==1 ", type);
            }
        }
    } catch (...) {
        logWarning("ElementInternal::scanChildren unknown exception!");
        return false;
    }
    return true;
}

} // namespace tessiv::Vexa
