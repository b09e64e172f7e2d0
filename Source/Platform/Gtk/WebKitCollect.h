// Reading the (name, value) attributes of a page's elements of one tag, the document and its frames,
// other origins included, through the host's script world.
#pragma once

#include "Platform/Window/BrowserHost.h"

typedef struct _WebKitWebView WebKitWebView;

namespace Tivor {

// Raw attributes in collection order (each cut to 1023 characters); empty when the page cannot
// answer within a few seconds.
Array<NameValue> CollectRawNameValues(WebKitWebView* view, StringPtr tag);

} // namespace Tivor
