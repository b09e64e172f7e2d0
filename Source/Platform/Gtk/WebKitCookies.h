// The browser's cookie store as the launcher reads it: a copy in this process of every cookie the
// browser holds (HTTP-only and session cookies included), loaded from the per-user SQLite cookie file
// that WebKit keeps and refreshed from WebKit's cookie manager whenever it reports a change. Lookups
// are synchronous and never log a cookie's value.
#pragma once

#include "Common/String.h"

typedef struct _GList GList;

namespace Tivor::CookieStore {

// <application data folder>/webkit: WebKit's website data, with the cookie file in it.
String DataFolder();
String FilePath();
// <application cache folder>/webkit: what WebKit can fetch again (HTTP cache).
String CacheFolder();

// The "Cookie" header value for an address; empty when none apply.
String Lookup(StringPtr url);
// Adds a cookie as a server's Set-Cookie text would (the headless double's pages); false when the
// text or the address cannot be read.
bool Set(StringPtr url, StringPtr setCookie);
// Replaces the copy with the browser's whole set (a list of SoupCookie, taken over).
void Replace(GList* cookies);
// Called before each lookup so that a refresh under way can finish first (the WebKit session).
void SetRefreshWaiter(void (*wait)());
// Forgets the copy; the next use loads the cookie file again (tests that change the data folder).
void Reset();

} // namespace Tivor::CookieStore
