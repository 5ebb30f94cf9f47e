#include "SubstituteDefines.h"

#include <algorithm>
#include <vector>

DefineMatcher::DefineMatcher(const SFZDefines& defines) : m_defines(defines)
{
    for (auto it = defines.lower_bound("$"); it != defines.end() && it->first[0] == '$'; ++it)
        m_lengths.insert(it->first.size());
}

void DefineMatcher::add(const vktstring& name)
{
    if (!name.empty() && name[0] == '$')
        m_lengths.insert(name.size());
}

const SFZDefines::value_type* DefineMatcher::match(const vktstring& text, std::size_t at) const
{
    vktstring candidate;
    for (std::size_t length : m_lengths) {
        if (length > text.size() - at)
            break;
        candidate.assign(text, at, length);
        auto it = m_defines.find(candidate);
        if (it != m_defines.end())
            return &*it;
    }
    return nullptr;
}

void substituteDefines(vktstring& text, const SFZDefines& defines, vktstring* errorText)
{
    std::vector<std::size_t> dollars;
    for (std::size_t p = text.find('$'); p != vktstring::npos; p = text.find('$', p + 1))
        dollars.push_back(p);
    if (dollars.empty())
        return;

    std::size_t longestValue = 0;
    for (auto it = defines.lower_bound("$"); it != defines.end() && it->first[0] == '$'; ++it)
        longestValue = std::max(longestValue, it->second.size());

    // One buffer large enough for every "$" taking the longest value.
    vktstring out;
    out.reserve(dollars.size() * longestValue + text.size() + 1);

    const DefineMatcher matcher(defines);
    std::size_t consumed = 0;
    for (std::size_t dollar : dollars) {
        if (dollar < consumed) {
            if (errorText)
                errorText->append("Dual $ detected!!\n");
            continue;
        }
        out.append(text, consumed, dollar - consumed);
        consumed = dollar;
        if (const auto* define = matcher.match(text, dollar)) {
            out.append(define->second);
            consumed = dollar + define->first.size();
        }
    }
    out.append(text, consumed, vktstring::npos);
    text = std::move(out);
}
