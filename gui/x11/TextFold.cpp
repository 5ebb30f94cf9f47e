/*
 * Builds a comparison key with glib: compatibility decomposition first, then case folding; bytes
 * that are not valid UTF-8 only get ASCII lowering.
 */
#include "TextFold.h"

#include <glib.h>

namespace tessiv {

std::string foldedForFind(const std::string& text)
{
    gchar* normal = g_utf8_normalize(text.data(), gssize(text.size()), G_NORMALIZE_ALL);
    if (!normal) {
        std::string out = text;
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return out;
    }
    gchar* folded = g_utf8_casefold(normal, -1);
    g_free(normal);
    std::string out = folded ? folded : "";
    g_free(folded);
    return out;
}

} // namespace tessiv
