// The page's side of the command channel, injected by the host at document start into the top frame of the
// program's own origin. The host fills in its origin, the channel's token, the message size limit and whether
// the test hooks are on. It talks to the host through window.webkit.messageHandlers.pagelin, whose
// postMessage(text) answers with the answer's text; the browser tests put a WebSocket behind that same object.
(() => {
  'use strict';
  if (window.top !== window || location.origin !== '@ORIGIN@' || '__PAGELIN_INTERNALS__' in window) return;
  const handlers0 = window.webkit && window.webkit.messageHandlers;
  const channel = handlers0 && handlers0.pagelin;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const token = '@TOKEN@';
  const limit = Number('@LIMIT@');
  const handlers = new Map();
  let nextId = 1;
  let nextHandler = 1;
  const text = (e) => (typeof e === 'string' ? e : e && e.message ? String(e.message) : String(e));

  // A byte answer (audio) travels as base64 and reaches the caller as the ArrayBuffer it was.
  function bytesOf(b64) {
    const raw = atob(b64);
    const out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
    return out.buffer;
  }

  async function send(body) {
    let answer;
    try {
      answer = JSON.parse(await post(token + '\n' + body));
    } catch (e) {
      throw text(e);
    }
    if (answer && answer.ok === true) return typeof answer.bytes === 'string' ? bytesOf(answer.bytes) : answer.value;
    throw answer && typeof answer.value === 'string' ? answer.value : 'The command failed.';
  }

  function invoke(cmd, args) {
    let body;
    try {
      body = JSON.stringify({ id: nextId++, cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(text(e));
    }
    if (body.length > limit) return Promise.reject('The command message is too large.');
    return send(body);
  }

  async function listen(event, handler) {
    if (typeof handler !== 'function') throw 'The event handler is not a function.';
    const name = String(event);
    const id = nextHandler++;
    handlers.set(id, handler);
    let eventId;
    try {
      eventId = await invoke('plugin:event|listen', { event: name, handler: id });
    } catch (e) {
      handlers.delete(id);
      throw e;
    }
    let live = true;
    return () => {
      if (!live) return;
      live = false;
      handlers.delete(id);
      invoke('plugin:event|unlisten', { event: name, eventId }).catch(() => {});
    };
  }

  function deliver(ids, record) {
    for (const id of ids) {
      const handler = handlers.get(id);
      if (!handler) continue;
      try {
        handler({ event: record.event, payload: record.payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  const internals = { invoke, listen };
  // A host that cannot load the custom schemes itself (the browser tests) says where it serves them.
  const convert = channel.convertSchemeUrl;
  if (typeof convert === 'function') internals.convertSchemeUrl = (url) => convert(String(url));
  Object.defineProperty(internals, '__deliver', { value: deliver });
  Object.defineProperty(window, '__PAGELIN_INTERNALS__', { value: Object.freeze(internals), enumerable: true });
  if (@TEST@) Object.defineProperty(window, '__PAGELIN_TEST__', { value: Object.freeze({ post: (raw) => send(String(raw)) }) });

  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute('data-pagelin-drag-region')) return;
    e.preventDefault();
    invoke(e.detail === 2 ? 'plugin:window|toggle_maximize' : 'plugin:window|start_dragging').catch(() => {});
  });
})();
