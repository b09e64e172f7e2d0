// Script sources of the WebKit host.
#include "Platform/Gtk/WebKitScripts.h"

namespace Tivor::WebKitScripts {

// ismc is a function (so that ismc() answers true) that reads as true: it is truthy, == true, and
// converts to "true". A value cannot be both the boolean and callable in script; only === true and
// typeof tell it from the boolean.
const char* const cExternal = R"JS((function () {
  'use strict';
  var call = Function.prototype.call;
  var dispatch = call.bind(EventTarget.prototype.dispatchEvent);
  var slice = call.bind(String.prototype.slice);
  var toWellFormed = call.bind(String.prototype.toWellFormed);
  var Custom = CustomEvent, target = window;
  var define = Object.defineProperty, freeze = Object.freeze;
  var Text = String, TypeErr = TypeError, RangeErr = RangeError;
  var channel = '@CHANNEL@', limit = @LIMIT@;
  // Calls a page may make at once, and how many more each second lets through: a page that calls
  // in a loop that never ends gets an error instead of burying the launcher in calls.
  var burst = @BURST@, rate = @RATE@, budget = burst, clock = Date.now, last = clock();

  function spend(name) {
    var now = clock();
    budget += (now - last) * rate / 1000;
    if (budget > burst) budget = burst;
    last = now;
    if (budget < 1) throw new RangeErr('window.external.' + name + ': too many calls');
    budget -= 1;
  }

  function send(kind, text) { dispatch(target, new Custom(channel, { detail: kind + text })); }

  function message(kind, args, name) {
    spend(name);
    if (args.length < 1) throw new TypeErr('window.external.' + name + ': argument expected');
    send(kind, toWellFormed(slice(Text(args[0]), 0, limit)));
  }

  var ismc = function ismc() { return true; };
  define(ismc, 'valueOf', { value: function () { return true; } });
  define(ismc, 'toString', { value: function () { return 'true'; } });
  freeze(ismc);

  var external = Object.create(null);
  define(external, 'getNewMsg', { value: function getNewMsg() { spend('getNewMsg'); send('1', ''); }, enumerable: true });
  define(external, 'getGsName', { value: function getGsName(name) { message('2', arguments, 'getGsName'); }, enumerable: true });
  define(external, 'consoleMsg', { value: function consoleMsg(text) { message('3', arguments, 'consoleMsg'); }, enumerable: true });
  define(external, 'ismc', { value: ismc, enumerable: true });
  freeze(external);
  define(window, 'external', { value: external, enumerable: true });
})();
)JS";

const char* const cHostWorld = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers) return;
  if (window === window.top && handlers.tivorStart) handlers.tivorStart.postMessage(0);

  // First on the window in the capture phase, so the page's own listeners never see a call.
  var calls = handlers.tivorExternal, limit = @LIMIT@;
  if (calls) window.addEventListener('@CHANNEL@', function (event) {
    event.stopImmediatePropagation();
    var detail = event.detail;
    if (typeof detail !== 'string' || detail.length < 1) return;
    var kind = detail.charCodeAt(0) - 48;
    if (kind >= 1 && kind <= 3) calls.postMessage({ call: kind, text: detail.slice(1, 1 + limit) });
  }, true);

  var collect = handlers.tivorCollect;
  if (!collect) return;
  var frames = @FRAMES@, cut = @CUT@, most = @MOST@, deepest = 32;

  // Child indexes from the main frame down to this one; window proxies compare across origins.
  function place() {
    var out = [], at = window;
    while (at !== at.parent) {
      var parent = at.parent, count = parent.length, i = 0;
      while (i < count && parent.frames[i] !== at) ++i;
      if (i >= count || out.length >= deepest) return null;
      out.unshift(i);
      at = parent;
    }
    return out;
  }

  function own(tag) {
    var out = [], list = document.getElementsByTagName(tag);
    for (var i = 0; i < list.length && out.length < most; ++i) {
      var name = list[i].getAttribute('name');
      if (typeof name !== 'string') continue;
      var value = list[i].getAttribute('value');
      out.push(name.slice(0, cut), (typeof value === 'string' ? value : '').slice(0, cut));
    }
    return out;
  }

  function answer(request) {
    var reply = null;
    if (request && typeof request === 'object' && typeof request.tag === 'string') {
      var path = place();
      reply = { id: request.id, path: path, frames: Math.min(window.length, frames), list: path ? own(request.tag) : [] };
    }
    collect.postMessage(reply).then(answer, function () {});
  }
  answer(null);
})();
)JS";

} // namespace Tivor::WebKitScripts
