// Reads one document for the document model (document_model.h). Runs in
// the host's own script world of the frame, so the page's scripts neither
// see it nor change what it reads; the node table it leaves there is what
// later writes address. Called as a function of the snapshot's token.
(function (token) {
  const computedNames = ['display', 'position', 'visibility', 'left', 'top', 'margin-left',
    'margin-top', 'overflow', 'clip', 'background-image'];
  const doc = document;
  const root = doc.documentElement;
  const nodes = [];
  const index = new Map();
  if (root) {
    const walker = doc.createTreeWalker(root, NodeFilter.SHOW_ELEMENT);
    for (let node = walker.currentNode; node; node = walker.nextNode()) {
      index.set(node, nodes.length);
      nodes.push(node);
    }
  }
  const idOf = (node) => (node && index.has(node) ? index.get(node) : -1);
  const elementOf = (node) => (node && node.nodeType !== 1 ? node.parentElement : node);
  const num = (value) => (typeof value === 'number' && isFinite(value) ? value : 0);

  function readElement(el) {
    const out = { tag: el.tagName.toUpperCase(), parent: idOf(el.parentElement) };
    out.attributes = Array.from(el.attributes, (a) => [a.name, a.value]);
    out.style = el.style ? el.style.cssText : '';
    const style = getComputedStyle(el);
    out.computed = {};
    for (const name of computedNames) out.computed[name] = style.getPropertyValue(name);
    const rect = el.getBoundingClientRect();
    out.rect = [rect.left, rect.top, rect.width, rect.height];
    if (el instanceof HTMLElement) {
      out.offset = [el.offsetLeft, el.offsetTop, el.offsetWidth, el.offsetHeight].map(num);
      out.offsetParent = idOf(el.offsetParent);
    }
    out.client = [el.clientLeft, el.clientTop, el.clientWidth, el.clientHeight].map(num);
    out.scroll = [num(el.scrollLeft), num(el.scrollTop)];
    if (out.tag === 'OBJECT' || out.tag === 'STYLE') out.innerHTML = el.innerHTML;
    if (typeof el.currentSrc === 'string' && el.currentSrc) out.currentSrc = el.currentSrc;
    if (out.tag === 'CANVAS') {
      try {
        out.canvas = el.toDataURL();
      } catch (e) {
        out.canvas = '';  // another origin's picture was drawn on it
      }
    }
    return out;
  }

  function readSheet(sheet, owner) {
    const out = {
      href: sheet.href || '', media: sheet.media ? sheet.media.mediaText : '',
      title: sheet.title || '', disabled: !!sheet.disabled, owner: owner, readable: true,
      rules: [], imports: [],
    };
    let rules;
    try {
      rules = sheet.cssRules;
    } catch (e) {
      out.readable = false;
      return out;
    }
    for (const rule of rules) {
      const entry = { type: rule.type, text: rule.cssText };
      if (typeof rule.selectorText === 'string') entry.selector = rule.selectorText;
      if (rule.style && rule.type === 1) entry.style = rule.style.cssText;
      if (rule.type === 3) {
        entry.href = rule.href;
        entry.media = rule.media ? rule.media.mediaText : '';
        if (rule.styleSheet) out.imports.push(readSheet(rule.styleSheet, -1));
      }
      out.rules.push(entry);
    }
    return out;
  }

  function beforeRoot() {
    const texts = [];
    for (let node = doc.firstChild; node && node !== root; node = node.nextSibling) {
      if (node.nodeType === 8) {
        texts.push('<!--' + node.data + '-->');
      } else if (node.nodeType === 10) {
        let text = '<!DOCTYPE ' + node.name;
        if (node.publicId) text += ' PUBLIC "' + node.publicId + '"';
        if (node.systemId) text += (node.publicId ? ' "' : ' SYSTEM "') + node.systemId + '"';
        texts.push(text + '>');
      } else if (node.nodeType === 1) {
        texts.push(node.outerHTML);
      }
    }
    return texts;
  }

  function readSelection() {
    const selection = doc.getSelection();
    const out = { type: selection ? selection.type : 'None', text: '', html: '' };
    if (!selection || selection.type === 'None') return out;
    out.text = selection.toString();
    if (selection.rangeCount > 0) {
      const holder = doc.createElement('div');
      holder.appendChild(selection.getRangeAt(0).cloneContents());
      out.html = holder.innerHTML;
    }
    out.anchor = idOf(elementOf(selection.anchorNode));
    out.anchorOffset = selection.anchorOffset;
    out.focus = idOf(elementOf(selection.focusNode));
    out.focusOffset = selection.focusOffset;
    return out;
  }

  const snapshot = {
    token: token, url: doc.URL, title: doc.title, baseURI: doc.baseURI,
    charset: doc.characterSet, contentType: doc.contentType, readyState: doc.readyState,
    html: root ? root.outerHTML : '', beforeRoot: beforeRoot(),
    elements: nodes.map(readElement),
    styleSheets: Array.from(doc.styleSheets, (sheet) => readSheet(sheet, idOf(sheet.ownerNode))),
    selection: readSelection(),
    scroll: [num(window.scrollX), num(window.scrollY)],
  };
  // What the writes find again: this snapshot's nodes and token.
  window.__sorvaneNodes = nodes;
  window.__sorvaneToken = token;
  return snapshot;
})
