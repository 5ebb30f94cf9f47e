#include "SubstituteDefines.h"

#include <algorithm>
#include <vector>

void substituteDefines(vktstring& text, const SFZDefines& defines, vktstring* errorText)
{
    std::vector<std::size_t> dollars;
    for (std::size_t p = text.find('$'); p != vktstring::npos; p = text.find('$', p + 1))
        dollars.push_back(p);
    if (dollars.empty())
        return;

    // Only "$" names can ever match; the longest bounds how far a lookup reaches.
    std::size_t longestName = 0;
    std::size_t longestValue = 0;
    for (auto it = defines.lower_bound("$"); it != defines.end() && it->first[0] == '$'; ++it) {
        longestName = std::max(longestName, it->first.size());
        longestValue = std::max(longestValue, it->second.size());
    }

    // One buffer large enough for every "$" taking the longest value.
    vktstring out;
    out.reserve(dollars.size() * longestValue + text.size() + 1);

    std::size_t consumed = 0;
    vktstring candidate;
    for (std::size_t dollar : dollars) {
        if (dollar < consumed) {
            if (errorText)
                errorText->append("Dual $ detected!!\n");
            continue;
        }
        out.append(text, consumed, dollar - consumed);
        consumed = dollar;
        // The first name in byte order that fits is the shortest one that fits.
        const std::size_t reach = std::min(longestName, text.size() - dollar);
        for (std::size_t length = 1; length <= reach; ++length) {
            candidate.assign(text, dollar, length);
            auto it = defines.find(candidate);
            if (it != defines.end()) {
                out.append(it->second);
                consumed = dollar + length;
                break;
            }
        }
    }
    out.append(text, consumed, vktstring::npos);
    text = std::move(out);
}
