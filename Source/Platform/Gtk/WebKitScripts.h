// The scripts a WebKit host puts into every frame at document start, before the page's own.
#pragma once

namespace Tivor::WebKitScripts {

// Page world: window.external. Posts {call, text, lone} to the handler "tivorExternal": text is the
// argument made well-formed (each lone surrogate replaced by U+FFFD, so positions stay) and lone
// lists (position, unit) of each replaced surrogate. "@LIMIT@", "@LONE@", "@BURST@" and "@RATE@" are
// filled in.
extern const char* const cExternal;
// Host world: posts to "tivorStart" in the main frame, and defines tivorCollect(tag), which answers
// the (name, value) strings of the document and its first five frames, depth first; other origins
// are asked through postMessage.
extern const char* const cHostWorld;

} // namespace Tivor::WebKitScripts
