// Reads one document for the document model (document_model.h). Runs in
// the host's own script world of the frame, so the page's scripts neither
// see it nor change what it reads; the node table it leaves there is what
// later writes address. Called as a function of the snapshot's token.
(function (token) {
  const computedNames = ['display', 'position', 'visibility', 'left', 'top', 'margin-left',
    'margin-top', 'overflow', 'clip', 'background-image', 'filter'];
  const doc = document;
  const root = doc.documentElement;
  const nodes = [];
  const index = new Map();
  const inShadow = new Set();
  const shadowRoots = [];
  // Elements in document order; an open shadow root's elements follow
  // their host, before the host's own children.
  function visit(node, shadow) {
    index.set(node, nodes.length);
    nodes.push(node);
    if (shadow) inShadow.add(node);
    const tree = node.shadowRoot;
    if (tree) {
      shadowRoots.push(tree);
      for (let child = tree.firstElementChild; child; child = child.nextElementSibling)
        visit(child, true);
    }
    for (let child = node.firstElementChild; child; child = child.nextElementSibling)
      visit(child, shadow);
  }
  if (root) visit(root, false);
  const idOf = (node) => (node && index.has(node) ? index.get(node) : -1);
  const parentOf = (el) => el.parentElement || (el.parentNode && el.parentNode.host) || null;
  const elementOf = (node) => (node && node.nodeType !== 1 ? node.parentElement : node);
  const num = (value) => (typeof value === 'number' && isFinite(value) ? value : 0);

  function readElement(el) {
    const out = { tag: el.tagName.toUpperCase(), parent: idOf(parentOf(el)) };
    if (inShadow.has(el)) out.shadow = true;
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
    // What the element title finder reads: headings and DIVs named "title".
    if (/^H[1-5]$/.test(out.tag) || (out.tag === 'DIV' && /title/i.test(el.id)))
      out.innerText = el.innerText;
    if (typeof el.currentSrc === 'string' && el.currentSrc) out.currentSrc = el.currentSrc;
    if (out.tag === 'CANVAS') {
      try {
        out.canvas = el.toDataURL();
      } catch (e) {
        out.canvas = '';  // another origin's picture was drawn on it
      }
    }
    // A picture of a blob: address lives only as long as the page that
    // made it: drawn anew, the way a canvas is read.
    if (out.tag === 'IMG' && /^blob:/i.test(el.currentSrc || '') && el.complete &&
        el.naturalWidth > 0) {
      try {
        const canvas = doc.createElement('canvas');
        canvas.width = el.naturalWidth;
        canvas.height = el.naturalHeight;
        canvas.getContext('2d').drawImage(el, 0, 0);
        out.canvas = canvas.toDataURL();
      } catch (e) {
        out.canvas = '';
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

  // The root element with each open shadow root written as a declarative
  // one at the start of its host, so that the page's text holds what its
  // components show. Subtrees without a shadow host are the engine's own
  // outerHTML.
  const voidTags = new Set(['AREA', 'BASE', 'BR', 'COL', 'EMBED', 'HR', 'IMG', 'INPUT', 'LINK',
    'META', 'PARAM', 'SOURCE', 'TRACK', 'WBR']);
  const rawTags = new Set(['SCRIPT', 'STYLE', 'XMP', 'IFRAME', 'NOEMBED', 'NOFRAMES',
    'PLAINTEXT', 'NOSCRIPT']);
  const holdsShadow = new Set();
  for (const tree of shadowRoots)
    for (let el = tree.host; el && !holdsShadow.has(el); el = parentOf(el)) holdsShadow.add(el);
  const escapeText = (text) => text.replace(/&/g, '&amp;').replace(/\u00a0/g, '&nbsp;')
    .replace(/</g, '&lt;').replace(/>/g, '&gt;');
  const escapeValue = (text) => text.replace(/&/g, '&amp;').replace(/\u00a0/g, '&nbsp;')
    .replace(/"/g, '&quot;');
  function childrenText(parent, raw) {
    let text = '';
    for (let node = parent.firstChild; node; node = node.nextSibling) {
      if (node.nodeType === 1) text += elementText(node);
      else if (node.nodeType === 3) text += raw ? node.data : escapeText(node.data);
      else if (node.nodeType === 8) text += '<!--' + node.data + '-->';
    }
    return text;
  }
  function elementText(el) {
    if (!holdsShadow.has(el)) return el.outerHTML;
    const name = el.localName;
    let text = '<' + name;
    for (const a of el.attributes) text += ' ' + a.name + '="' + escapeValue(a.value) + '"';
    text += '>';
    const tree = el.shadowRoot;
    if (tree) {
      text += '<template shadowroot="' + tree.mode + '" shadowrootmode="' + tree.mode + '">';
      for (const sheet of tree.adoptedStyleSheets || []) {
        const css = Array.from(sheet.cssRules, (rule) => rule.cssText).join('\n');
        text += '<style qdadopted>' + css + '</style>';
      }
      text += childrenText(tree, false) + '</template>';
    }
    if (voidTags.has(el.tagName.toUpperCase())) return text;
    const content = el.tagName.toUpperCase() === 'TEMPLATE' ? el.content : el;
    return text + childrenText(content, rawTags.has(el.tagName.toUpperCase())) + '</' + name + '>';
  }

  // Every address the document loaded, as its resource timing lists them.
  function loaded() {
    const seen = new Set();
    try {
      for (const entry of performance.getEntriesByType('resource')) {
        if (seen.size >= 1000) break;
        // Frames are documents of their own.
        if (['iframe', 'frame', 'navigation'].includes(entry.initiatorType)) continue;
        seen.add(entry.name);
      }
    } catch (e) {
      // No timing in this document: nothing to add.
    }
    return Array.from(seen);
  }

  function sheetsOf() {
    const sheets = Array.from(doc.styleSheets, (sheet) => readSheet(sheet, idOf(sheet.ownerNode)));
    for (const tree of shadowRoots) {
      for (const sheet of tree.styleSheets) sheets.push(readSheet(sheet, idOf(sheet.ownerNode)));
      for (const sheet of tree.adoptedStyleSheets || []) sheets.push(readSheet(sheet, -1));
    }
    return sheets;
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
    html: root ? elementText(root) : '', beforeRoot: beforeRoot(),
    elements: nodes.map(readElement),
    styleSheets: sheetsOf(), loaded: loaded(),
    selection: readSelection(),
    scroll: [num(window.scrollX), num(window.scrollY)],
  };
  // What the writes find again: this snapshot's nodes and token.
  window.__sorvaneNodes = nodes;
  window.__sorvaneToken = token;
  return snapshot;
})
