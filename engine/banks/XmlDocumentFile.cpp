#include "XmlDocumentFile.h"

#include <TVK/Files.h>

#include <utility>

bool loadXmlDocument(TiXmlDocument& document, const vktstring& path, const char* what,
                     const tessiv::XMLBounds& bounds)
{
    // A file beyond the text bound is refused before it is read.
    std::string raw;
    if (!readRegularFile(path, raw, bounds.bytes, what))
        return false;
    return parseXmlText(document, std::move(raw), std::string(what) + " " + path, bounds);
}

bool parseXmlText(TiXmlDocument& document, std::string text, const std::string& name,
                  const tessiv::XMLBounds& bounds)
{
    // CR LF and lone CR become LF, as TinyXML does before parsing; in place, so
    // the text is held once while the document is built.
    size_t out = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            text[out++] = '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            text[out++] = text[i];
        }
    }
    text.resize(out);
    return tessiv::parseXMLText(document, std::move(text), name, tessiv::XMLEncoding::Detect, bounds);
}
