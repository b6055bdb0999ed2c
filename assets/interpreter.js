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

  // A long tail of children placed at an element's end at once (a log's new lines) can take the
  // page far longer to lay out than a frame. Such children join the document in slices sized to a
  // short time budget, with the page free in between, so input, timers and the rest of later
  // batches (a status line, say) never wait for thousands of lines. Any other change to that
  // element's children first places what still waits there, so the order stays the host's.
  const PLACE_AT_ONCE = 200; // a tail this short, with nothing waiting before it, goes in at once
  const SLICE_MS = 15;
  // element -> { items, head }: items[head..] still wait to be placed at its end, in order (the
  // placed front goes only now and then, since taking it off a long array costs its length)
  const waiting = new Map();
  let sliceSize = PLACE_AT_ONCE;
  let sliceTimer = 0;

  // Such tails are held in blocks of a fixed number of children, and the blocks in groups of a
  // fixed number of blocks, elements of the page's own that the host never addresses. A layout
  // of an element walks its children, so a log of 200,000 lines held directly would cost each
  // slice a walk over all the old ones; groups keep every walk short.
  //
  // Laying out a line costs far more than placing it, and a fast log scrolls most of its lines
  // past unseen, so the lines of a block are left out of the layout (main.css: the block has the
  // height of its lines unwrapped) until the block is shown: the last two blocks of their parent
  // are, whenever lines are placed, as is every block that comes into view as the parent scrolls
  // or the page resizes. A shown block stays shown. (The browser's own on-demand layout of blocks
  // out of view, content-visibility, costs each layout time in the square of their number.)
  const LINES_PER_BLOCK = 50;
  const BLOCKS_PER_GROUP = 40;
  // A slice costs the page a layout of the parent, much the same for few children as for many
  // (the lines of blocks not shown are skipped), so slices are never shorter than this.
  const SLICE_FLOOR = 500;
  const BLOCK_CLASS = 'log-block';
  const GROUP_CLASS = 'log-group';
  const SHOWN_CLASS = 'log-block-shown';
  // Elements that hold groups, to show the blocks that come into view.
  const holders = new Set();

  // A list that shows its end keeps showing it as lines are placed, like a terminal, however late
  // they come (a share the host held back, a slice); one scrolled away from its end stays where
  // it is. Whether it shows its end is noted at its scrolls, not measured when lines come: a block
  // above that is shown later takes its real height and moves the end without any scroll.
  const atEnd = (el) => el.scrollTop + el.clientHeight >= el.scrollHeight - 2;
  const follow = (holder) => {
    if (holder.__qfAwayFromEnd !== true) holder.scrollTop = holder.scrollHeight;
  };

  const isBlock = (n) => n !== null && n.__qfBlock === true;
  const isGroup = (n) => n !== null && n.__qfGroup === true;

  const newHolder = (cls, mark) => {
    const holder = document.createElement('div');
    holder.className = cls;
    holder[mark] = true;
    return holder;
  };

  const isShown = (block) => block.classList.contains(SHOWN_CLASS);
  const show = (n) => {
    if (isBlock(n) && !isShown(n)) n.classList.add(SHOWN_CLASS);
  };

  // The last two blocks, where a growing list is watched.
  const showTail = (parent) => {
    const group = parent.lastElementChild;
    if (!isGroup(group)) return;
    const last = group.lastElementChild;
    show(last);
    const before = last.previousElementSibling;
    if (before !== null) show(before);
    else if (isGroup(group.previousElementSibling)) show(group.previousElementSibling.lastElementChild);
  };

  // The index of the first child of `holder` that ends below `top`.
  const firstBelow = (holder, top) => {
    const children = holder.children;
    let lo = 0;
    let hi = children.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (children[mid].getBoundingClientRect().bottom <= top) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };

  // Shows the blocks of `parent` that are on screen, and one on either side within their group.
  const showInView = (parent) => {
    if (!parent.isConnected) {
      holders.delete(parent);
      return;
    }
    // Shown blocks take their real height and move the ones after them, so look again until
    // nothing more was shown (a few rounds at most).
    for (let round = 0; round < 4; ++round) {
      const box = parent.getBoundingClientRect();
      const top = Math.max(box.top, 0);
      const bottom = Math.min(box.bottom, window.innerHeight);
      if (bottom <= top) return;
      let more = false;
      const groups = parent.children;
      for (let g = firstBelow(parent, top); g < groups.length; ++g) {
        const group = groups[g];
        if (group.getBoundingClientRect().top >= bottom) break;
        if (!isGroup(group)) continue;
        const blocks = group.children;
        for (let b = Math.max(firstBelow(group, top) - 1, 0); b < blocks.length; ++b) {
          const block = blocks[b];
          if (!isShown(block)) {
            show(block);
            more = true;
          }
          if (block.getBoundingClientRect().top >= bottom) break; // the one below the view
        }
      }
      if (!more) return;
    }
  };

  // After lines are placed, what is in view is looked at in the next frame (once, however many
  // placements there were), when the page has settled where it scrolls to.
  const lookAgain = new Set();
  const lookInNextFrame = (parent) => {
    if (lookAgain.size === 0) {
      requestAnimationFrame(() => {
        for (const holder of lookAgain) showInView(holder);
        lookAgain.clear();
      });
    }
    lookAgain.add(parent);
  };

  // Scroll events do not bubble, but pass the document on their way to the element.
  document.addEventListener(
    'scroll',
    (ev) => {
      const target = ev.target;
      if (holders.has(target)) {
        target.__qfAwayFromEnd = !atEnd(target);
        showInView(target);
      } else if (target === document) for (const holder of holders) showInView(holder);
    },
    { capture: true, passive: true },
  );
  window.addEventListener('resize', () => {
    for (const holder of holders) showInView(holder);
  });
  // A copy takes the text as laid out, so the selected blocks are shown first.
  document.addEventListener(
    'copy',
    () => {
      const selection = document.getSelection();
      if (selection === null || selection.rangeCount === 0) return;
      for (const holder of holders) {
        if (!selection.containsNode(holder, true)) continue;
        for (const group of holder.children) {
          if (!isGroup(group) || !selection.containsNode(group, true)) continue;
          for (const block of group.children)
            if (!isShown(block) && selection.containsNode(block, true)) show(block);
        }
      }
    },
    { capture: true },
  );

  const placeNow = (parent, children, from = 0, to = children.length) => {
    if (from === to) return;
    holders.add(parent);
    // The last block still has room only while nothing was placed after its group.
    let group = isGroup(parent.lastChild) ? parent.lastChild : null;
    let block = group !== null ? group.lastChild : null;
    for (let i = from; i < to; ) {
      if (block === null || block.childElementCount >= LINES_PER_BLOCK) {
        if (group === null || group.childElementCount >= BLOCKS_PER_GROUP) {
          group = newHolder(GROUP_CLASS, '__qfGroup');
          parent.appendChild(group);
        }
        block = newHolder(BLOCK_CLASS, '__qfBlock');
        group.appendChild(block);
      }
      const lines = document.createDocumentFragment();
      const end = Math.min(to, i + LINES_PER_BLOCK - block.childElementCount);
      for (; i < end; ++i) {
        children[i].__qfWaitingIn = undefined;
        lines.appendChild(children[i]);
      }
      block.appendChild(lines);
    }
    showTail(parent);
    follow(parent); // when it follows, this lays the new lines out here and now
    lookInNextFrame(parent);
  };

  // Takes a placed child out of the page, and the block and group that held it once empty.
  const unplace = (n) => {
    const block = n.parentNode;
    n.remove();
    if (!isBlock(block) || block.firstChild !== null) return;
    const group = block.parentNode;
    block.remove();
    if (group.firstChild === null) group.remove();
  };

  const settle = (parent) => {
    const queue = waiting.get(parent);
    if (queue === undefined) return;
    waiting.delete(parent);
    placeNow(parent, queue.items, queue.head);
  };

  const placeSlice = () => {
    sliceTimer = 0;
    const next = waiting.entries().next();
    if (next.done) return; // placed or gone since the slice was asked for
    const started = performance.now();
    const [parent, queue] = next.value;
    const to = Math.min(queue.items.length, queue.head + sliceSize);
    placeNow(parent, queue.items, queue.head, to);
    queue.head = to;
    if (to === queue.items.length) waiting.delete(parent);
    else if (to * 2 > queue.items.length) {
      queue.items = queue.items.slice(to);
      queue.head = 0;
    }
    const spent = Math.max(performance.now() - started, 1);
    sliceSize = Math.max(SLICE_FLOOR, Math.min(20000, Math.round((sliceSize * SLICE_MS) / spent)));
    if (waiting.size > 0) sliceTimer = setTimeout(placeSlice, 0);
  };

  const placeLater = (parent, children) => {
    let queue = waiting.get(parent);
    if (queue === undefined) waiting.set(parent, (queue = { items: [], head: 0 }));
    for (const child of children) {
      child.__qfWaitingIn = parent;
      queue.items.push(child);
    }
    if (sliceTimer === 0) sliceTimer = setTimeout(placeSlice, 0);
  };

  // Takes a child that still waits out of its queue; true when it was waiting.
  const unqueue = (n, replacement) => {
    const parent = n.__qfWaitingIn;
    if (parent === undefined) return false;
    n.__qfWaitingIn = undefined;
    const queue = waiting.get(parent);
    const i = queue.items.lastIndexOf(n); // removals run from the end
    if (replacement === undefined) queue.items.splice(i, 1);
    else {
      queue.items[i] = replacement;
      replacement.__qfWaitingIn = parent;
    }
    if (queue.items.length === queue.head) waiting.delete(parent);
    return true;
  };

  const forget = (n) => {
    if (n.__qfId !== undefined) nodes.delete(n.__qfId);
    holders.delete(n);
    lookAgain.delete(n);
    for (const child of n.childNodes) forget(child);
    const queue = waiting.get(n);
    if (queue !== undefined) {
      waiting.delete(n);
      for (let i = queue.head; i < queue.items.length; ++i) forget(queue.items[i]);
    }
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
    append: (parent, child) => {
      const p = node(parent);
      settle(p);
      p.appendChild(node(child));
    },
    appendall: (parent, children) => {
      const p = node(parent);
      const placed = children.map(node);
      if (waiting.has(p) || placed.length > PLACE_AT_ONCE) placeLater(p, placed);
      else placeNow(p, placed);
    },
    replace: (oldId, newId) => {
      const old = node(oldId);
      const fresh = node(newId);
      if (!unqueue(old, fresh)) old.replaceWith(fresh);
      forget(old);
    },
    remove: (id) => {
      const gone = node(id);
      if (!unqueue(gone)) unplace(gone);
      forget(gone);
    },
    listen: (id, event) => node(id).addEventListener(event, onEvent),
    unlisten: (id, event) => node(id).removeEventListener(event, onEvent),
    // Posted from a timer, so the page's own waiting work (placing lines) comes first.
    confirm: (batch) => setTimeout(() => post({ type: 'applied', batch }), 0),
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
