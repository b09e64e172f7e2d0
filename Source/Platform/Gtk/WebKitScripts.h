// The scripts a WebKit host puts into every frame at document start, before the page's own.
#pragma once

namespace Tivor::WebKitScripts {

// Page world: window.external, its four names and nothing else. A call raises the event "@CHANNEL@"
// on the window with the call's number and text as one string (the text cut to "@LIMIT@" units and
// made well-formed); the host world takes it from there. Forging that event is no more than calling
// window.external. "@BURST@" and "@RATE@" are the allowance the page's own script keeps per frame.
extern const char* const cExternal;
// Host world (out of page script's reach): the start notice to "tivorStart" in the main frame; the
// relay of "@CHANNEL@" events to "tivorExternal"; and the frame's part of name/value collection: it
// waits on "tivorCollect" for a request {id, tag} and answers with {id, path, frames, list}, where
// path is the frame's place (child indexes from the main frame), frames how many of its own frames
// count ("@FRAMES@" at most) and list its (name, value) strings ("@CUT@" units each, "@MOST@" strings
// at most). Nothing crosses between frames in script.
extern const char* const cHostWorld;

} // namespace Tivor::WebKitScripts
