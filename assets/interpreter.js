// Applies the host's mutation batches to the DOM under <div id="main"> and posts the events of the
// elements the host listens on back to it. The batch format is described in
// platform/webui/mutations.h, the messages in platform/webui/page.h.
(() => {
  'use strict';
  const SVG_NS = 'http://www.w3.org/2000/svg';
  const nodes = new Map();

  const post = (message) =>
    window.webkit.messageHandlers.quiltframe.postMessage(JSON.stringify(message));

  const node = (id) => {
    const found = nodes.get(id);
    if (found === undefined) throw new Error(`unknown node ${id}`);
    return found;
  };

  const forget = (n) => {
    if (n.__qfId !== undefined) nodes.delete(n.__qfId);
    for (const child of n.childNodes) forget(child);
  };

  const created = (id, n) => {
    n.__qfId = id;
    nodes.set(id, n);
  };

  const isToggle = (el) => el.type === 'checkbox' || el.type === 'radio';

  // Values this element reported in input events that the host has not echoed back yet. A stale
  // echo (the host rendering what was typed a moment ago) must not undo newer typing.
  const RECENT_LIMIT = 32;

  const setProperty = (el, name, value) => {
    if (name === 'value' && el.__qfTyped) {
      const i = el.__qfTyped.indexOf(value);
      if (i >= 0) {
        el.__qfTyped.splice(0, i + 1);
        return;
      }
      el.__qfTyped = null;
    }
    if (el[name] !== value) el[name] = value;
  };

  function onEvent(ev) {
    const el = ev.currentTarget;
    let value = '';
    if (isToggle(el)) value = el.checked ? 'true' : 'false';
    else if (typeof el.value === 'string') value = el.value;
    if (ev.type === 'input' && !isToggle(el)) {
      el.__qfTyped = el.__qfTyped || [];
      el.__qfTyped.push(value);
      if (el.__qfTyped.length > RECENT_LIMIT) el.__qfTyped.shift();
    }
    post({ type: 'event', node: el.__qfId, event: ev.type, value, checked: !!el.checked });
    if (el.getAttribute('data-qf-stop') === ev.type) ev.stopPropagation();
  }

  const ops = {
    el: (id, tag) => created(id, document.createElement(tag)),
    svg: (id, tag) => created(id, document.createElementNS(SVG_NS, tag)),
    text: (id, text) => created(id, document.createTextNode(text)),
    settext: (id, text) => { node(id).nodeValue = text; },
    attr: (id, name, value) => node(id).setAttribute(name, value),
    rmattr: (id, name) => node(id).removeAttribute(name),
    prop: (id, name, value) => setProperty(node(id), name, value),
    append: (parent, child) => node(parent).appendChild(node(child)),
    replace: (oldId, newId) => {
      const old = node(oldId);
      old.replaceWith(node(newId));
      forget(old);
    },
    remove: (id) => {
      const gone = node(id);
      gone.remove();
      forget(gone);
    },
    listen: (id, event) => node(id).addEventListener(event, onEvent),
    unlisten: (id, event) => node(id).removeEventListener(event, onEvent),
  };

  const apply = (batch) => {
    for (const [op, ...args] of batch) {
      try {
        ops[op](...args);
      } catch (e) {
        console.error('quiltframe: cannot apply', op, args, e);
      }
    }
  };

  const start = () => {
    const root = document.getElementById('main');
    root.replaceChildren();
    nodes.set(0, root);
    window.__qf = { apply };
    post({ type: 'ready' });
  };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
