#include "XmlDocumentFile.h"

#include <TVK/Files.h>
#include <TVK/XMLText.h>

#include <utility>

namespace {

constexpr std::uint64_t kMaxXmlFileBytes = 256ull << 20;

} // namespace

bool loadXmlDocument(TiXmlDocument& document, const vktstring& path, const char* what)
{
    std::string raw;
    if (!readRegularFile(path, raw, kMaxXmlFileBytes, what))
        return false;
    return parseXmlText(document, raw, std::string(what) + " " + path);
}

bool parseXmlText(TiXmlDocument& document, const std::string& raw, const std::string& name)
{
    // CR LF and lone CR become LF, as TinyXML does before parsing.
    std::string text;
    text.reserve(raw.size() + 4);
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            text.push_back('\n');
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
        } else {
            text.push_back(raw[i]);
        }
    }
    return tessiv::parseXMLText(document, std::move(text), name);
}
