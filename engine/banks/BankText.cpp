/*
 * Path clean-up, configuration domain and key order for banks, each worked out from its arguments
 * alone.
 */
#include "BankText.h"

#include <algorithm>

vktstring collapseParentReferences(const vktstring& path)
{
    vktstring text = path;
    std::size_t from = 0;
    for (;;) {
        const std::size_t p = text.find("/..", from);
        if (p == vktstring::npos)
            return text;
        // At p 0 there is nothing before the match, and p - 1 would wrap round to npos and search
        // the whole text.
        const std::size_t q = p == 0 ? vktstring::npos : text.rfind('/', p - 1);
        if (q == vktstring::npos) {
            // Nothing to remove before it; look further on, or we would find it forever.
            from = p + 3;
            continue;
        }
        text.erase(q, p + 3 - q);
        // /a/b/../../c first has p 4 and q 2, giving /a/../c, then /c; the restart finds pairs
        // that an erase brings together.
        from = 0;
    }
}

vktstring makeProductDomain(const vktstring& vendor, const vktstring& product)
{
    const vktstring& maker = vendor == kMakerFullName ? vktstring(kMakerShortName) : vendor;
    return maker + "/" + product;
}

namespace {
signed char foldAscii(char c)
{
    // The signedness of plain char depends on the platform; the cast keeps the order the same
    // everywhere.
    const auto s = static_cast<signed char>(c);
    return (s >= 'A' && s <= 'Z') ? static_cast<signed char>(s - 'A' + 'a') : s;
}
} // namespace

bool lessIgnoringCase(const vktstring& a, const vktstring& b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const signed char x = foldAscii(a[i]);
        const signed char y = foldAscii(b[i]);
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}
