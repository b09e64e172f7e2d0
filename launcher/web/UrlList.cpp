/*
 * Tests an address against a list of literal prefixes, stopping at the first that fits.
 */
#include "launcher/web/UrlList.h"

namespace Tivor {

namespace {

bool IsPrefix(StringPtr entry, StringPtr url) {
    const char16_t* e = entry.Str();
    const char16_t* u = url.Str();
    if (*e == 0)
        return false;
    // An address shorter than the entry fails at its closing zero: "ab" against "abc" stops at the
    // third unit.
    for (; *e != 0; ++e, ++u)
        if (*u != *e)
            return false;
    return true;
}

} // namespace

bool MatchesUrlList(const Array<String>& list, StringPtr url) {
    for (const String& entry : list)
        if (IsPrefix(entry, url))
            return true;
    return false;
}

} // namespace Tivor
