// Script sources of the WebKit host.
#include "Platform/Gtk/WebKitScripts.h"

namespace Tivor::WebKitScripts {

// ismc is a function (so that ismc() answers true) that reads as true: it is truthy, == true, and
// converts to "true". A value cannot be both the boolean and callable in script; only === true and
// typeof tell it from the boolean.
const char* const cExternal = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.tivorExternal;
  if (!channel) return;
  var call = Function.prototype.call;
  var post = call.bind(channel.postMessage, channel);
  var wellFormed = call.bind(String.prototype.isWellFormed);
  var toWellFormed = call.bind(String.prototype.toWellFormed);
  var unitAt = call.bind(String.prototype.charCodeAt);
  var exec = call.bind(RegExp.prototype.exec);
  var define = Object.defineProperty, freeze = Object.freeze;
  var Text = String, TypeErr = TypeError, RangeErr = RangeError;
  var limit = @LIMIT@, loneLimit = @LONE@;
  // Calls a page may make at once, and how many more each second lets through: a page that calls
  // in a loop that never ends gets an error instead of burying the launcher in calls.
  var burst = @BURST@, rate = @RATE@, budget = burst, clock = Date.now, last = clock();
  var lonePattern = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;

  function spend(name) {
    var now = clock();
    budget += (now - last) * rate / 1000;
    if (budget > burst) budget = burst;
    last = now;
    if (budget < 1) throw new RangeErr('window.external.' + name + ': too many calls');
    budget -= 1;
  }

  function message(kind, args, name) {
    spend(name);
    if (args.length < 1) throw new TypeErr('window.external.' + name + ': argument expected');
    var text = Text(args[0]);
    if (text.length > limit) throw new RangeErr('window.external.' + name + ': text too long');
    var lone = [];
    if (!wellFormed(text)) {
      lonePattern.lastIndex = 0;
      var found;
      while ((found = exec(lonePattern, text)) !== null) {
        if (lone.length >= loneLimit * 2) throw new RangeErr('window.external.' + name + ': text not transferable');
        lone[lone.length] = found.index;
        lone[lone.length] = unitAt(text, found.index);
      }
      text = toWellFormed(text);
    }
    return { call: kind, text: text, lone: lone };
  }

  var ismc = function ismc() { return true; };
  define(ismc, 'valueOf', { value: function () { return true; } });
  define(ismc, 'toString', { value: function () { return 'true'; } });
  freeze(ismc);

  var external = Object.create(null);
  define(external, 'getNewMsg', { value: function getNewMsg() { spend('getNewMsg'); post({ call: 1 }); }, enumerable: true });
  define(external, 'getGsName', { value: function getGsName(name) { post(message(2, arguments, 'getGsName')); }, enumerable: true });
  define(external, 'consoleMsg', { value: function consoleMsg(text) { post(message(3, arguments, 'consoleMsg')); }, enumerable: true });
  define(external, 'ismc', { value: ismc, enumerable: true });
  freeze(external);
  define(window, 'external', { value: external, enumerable: true });
})();
)JS";

const char* const cHostWorld = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  if (window === window.top && handlers && handlers.tivorStart) handlers.tivorStart.postMessage(0);

  var frames = 5, cut = 1023, answerWait = 1500, most = 65536;
  var pending = Object.create(null), sequence = 0;

  function own(doc, tag, out) {
    if (!doc) return;
    var list = doc.getElementsByTagName(tag);
    for (var i = 0; i < list.length && out.length < most; ++i) {
      var name = list[i].getAttribute('name');
      if (typeof name !== 'string') continue;
      var value = list[i].getAttribute('value');
      out.push(name.slice(0, cut), (typeof value === 'string' ? value : '').slice(0, cut));
    }
  }

  function ask(child, tag) {
    return new Promise(function (resolve) {
      var id = 'c' + (++sequence) + '.' + Math.random();
      var timer = setTimeout(function () { delete pending[id]; resolve([]); }, answerWait);
      pending[id] = function (list) { clearTimeout(timer); delete pending[id]; resolve(list); };
      try { child.postMessage({ tivorCollect: id, tag: tag }, '*'); } catch (e) { pending[id]([]); }
    });
  }

  async function gather(win, tag) {
    var out = [];
    var doc = null;
    try { doc = win.document; } catch (e) { doc = null; }
    own(doc, tag, out);
    var count = Math.min(win.frames.length, frames);
    for (var i = 0; i < count; ++i) {
      var child = win.frames[i], readable = false;
      try { readable = !!child.document; } catch (e) { readable = false; }
      var sub = readable ? await gather(child, tag) : await ask(child, tag);
      for (var j = 0; j < sub.length && out.length < most; ++j) out.push(sub[j]);
    }
    return out;
  }

  window.addEventListener('message', function (event) {
    var data = event.data;
    if (!data || typeof data !== 'object') return;
    if (typeof data.tivorCollect === 'string' && typeof data.tag === 'string') {
      if (window.parent === window || event.source !== window.parent) return;
      gather(window, data.tag).then(function (list) {
        event.source.postMessage({ tivorAnswer: data.tivorCollect, list: list }, '*');
      });
    } else if (typeof data.tivorAnswer === 'string' && pending[data.tivorAnswer] && Array.isArray(data.list)) {
      var list = [];
      for (var i = 0; i + 1 < data.list.length && list.length < most; i += 2)
        if (typeof data.list[i] === 'string' && typeof data.list[i + 1] === 'string')
          list.push(data.list[i].slice(0, cut), data.list[i + 1].slice(0, cut));
      pending[data.tivorAnswer](list);
    }
  });

  window.tivorCollect = function (tag) { return gather(window, String(tag)); };
})();
)JS";

} // namespace Tivor::WebKitScripts
