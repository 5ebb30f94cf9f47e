#include "XmlDocumentFile.h"

#include <TVK/Files.h>

namespace {

constexpr std::uint64_t kMaxXmlFileBytes = 256ull << 20;

} // namespace

bool loadXmlDocument(TiXmlDocument& document, const vktstring& path, const char* what)
{
    std::string raw;
    if (!readRegularFile(path, raw, kMaxXmlFileBytes, what))
        return false;
    return parseXmlText(document, raw);
}

bool parseXmlText(TiXmlDocument& document, const std::string& raw)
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
    // Slack for the longest character a name reader may step over.
    text.append(4, '\0');
    document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    return !document.Error();
}
