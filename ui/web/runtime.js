// Kavrel's page runtime: applies the operation batches the program sends, reports events back, and runs the
// dialogs the program asks for. It knows no view; all state lives in the program.
(() => {
  'use strict';

  const mount = document.getElementById('app');
  let lastInputSequence = 0;
  let acknowledged = 0;
  const inputSequenceOf = new WeakMap();

  // --- channel -------------------------------------------------------------------------------------------

  let post = () => {};
  const outbox = [];

  function send(message) {
    post(JSON.stringify(message));
  }

  function connect() {
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kavrel;
    if (handler) {
      post = (text) => handler.postMessage(text);
      send({ type: 'ready' });
      return;
    }
    if (!/^https?:$/.test(location.protocol)) return;  // a page opened by a test, driven through window.kavrel
    const token = new URLSearchParams(location.search).get('token') || '';
    const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
    const socket = new WebSocket(`${scheme}//${location.host}/bridge?token=${encodeURIComponent(token)}`);
    post = (text) => {
      if (socket.readyState === WebSocket.OPEN) socket.send(text);
      else outbox.push(text);
    };
    socket.addEventListener('open', () => {
      socket.send(JSON.stringify({ type: 'ready' }));
      while (outbox.length) socket.send(outbox.shift());
    });
    socket.addEventListener('message', (event) => receive(event.data));
  }

  function receive(text) {
    let message;
    try {
      message = typeof text === 'string' ? JSON.parse(text) : text;
    } catch (error) {
      return;
    }
    switch (message.type) {
      case 'batch': applyBatch(message); break;
      case 'confirm': showDialog(message.id, message.text, false); break;
      case 'prompt': showDialog(message.id, message.text, true); break;
      case 'pickFile': pickFile(message.id, message.accept); break;
      case 'skin': document.documentElement.setAttribute('data-skin', message.id); break;
      case 'language': setLanguage(message); break;
      case 'log': console.log(message.text); break;
      default: break;
    }
  }

  // --- dialogs -------------------------------------------------------------------------------------------
  // Questions are the interface's own modal dialogs, in the skin's colours and with the buttons in the
  // interface's language, which the program sends along with the language. Escape cancels; the answer is
  // false or null then, as it is for "Cancel".

  const dialogLabels = { ok: 'OK', cancel: '' };
  let dialogCount = 0;

  function setLanguage(message) {
    if (typeof message.code === 'string' && message.code) document.documentElement.lang = message.code;
    if (typeof message.ok === 'string' && message.ok) dialogLabels.ok = message.ok;
    if (typeof message.cancel === 'string') dialogLabels.cancel = message.cancel;
  }

  function showDialog(id, text, withField) {
    const number = ++dialogCount;
    const dialog = document.createElement('dialog');
    dialog.className = 'app-dialog';
    dialog.setAttribute('aria-labelledby', `app-dialog-text-${number}`);
    const form = document.createElement('form');
    const question = document.createElement('p');
    question.id = `app-dialog-text-${number}`;
    question.className = 'app-dialog-text';
    question.textContent = String(text || '');
    form.append(question);
    let field = null;
    if (withField) {
      field = document.createElement('input');
      field.type = 'text';
      field.className = 'app-dialog-field';
      field.setAttribute('aria-labelledby', question.id);
      form.append(field);
    }
    const buttons = document.createElement('div');
    buttons.className = 'app-dialog-buttons';
    const cancel = document.createElement('button');
    cancel.type = 'button';
    cancel.className = 'text-button app-dialog-cancel';
    cancel.textContent = dialogLabels.cancel || '\u2715';
    if (!dialogLabels.cancel) cancel.setAttribute('aria-label', 'Abbrechen');
    const ok = document.createElement('button');
    ok.type = 'submit';
    ok.className = 'primary-button app-dialog-ok';
    ok.textContent = dialogLabels.ok;
    buttons.append(cancel, ok);
    form.append(buttons);
    dialog.append(form);

    let answered = false;
    const answer = (accepted) => {
      if (answered) return;
      answered = true;
      const value = withField ? (accepted ? field.value : null) : accepted;
      if (dialog.open) dialog.close();
      dialog.remove();
      send({ type: 'answer', id, value });
    };
    cancel.addEventListener('click', () => answer(false));
    // The OK button, or Enter in the field, submits the form: an answer of the dialog's own, not an event for the
    // program's views. Escape closes the dialog without one, which is Cancel.
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      event.stopPropagation();
      answer(true);
    });
    dialog.addEventListener('close', () => answer(false));
    document.body.append(dialog);
    dialog.showModal();
    (field || ok).focus();
  }

  // --- operations ----------------------------------------------------------------------------------------

  function viewRoot(id) {
    if (id === '') return mount;
    return mount.querySelector(`[data-view="${CSS.escape(id)}"]`);
  }

  function resolve(root, path) {
    let node = root;
    for (const index of path) {
      if (!node) return null;
      node = node.childNodes[index];
    }
    return node || null;
  }

  const template = document.createElement('template');
  let focusCandidate = null;

  function fragment(html) {
    template.innerHTML = html;
    const content = template.content;
    for (const select of content.querySelectorAll('select[data-value]')) select.value = select.dataset.value;
    if (!focusCandidate) focusCandidate = content.querySelector('[autofocus]');
    const result = document.createDocumentFragment();
    result.append(...content.childNodes);
    return result;
  }

  function setProperty(element, name, value) {
    // A field the user typed into after the program computed this value keeps what the user typed.
    if ((inputSequenceOf.get(element) || 0) > acknowledged) return;
    if (name === 'checked') {
      element.checked = value === 'true';
    } else if (element.value !== value) {
      element.value = value;
    }
  }

  function applyOperation(root, operation) {
    const [code, path] = operation;
    const node = resolve(root, path);
    if (!node) return;
    switch (code) {
      case 't': node.data = operation[2]; break;
      case 'a': node.setAttribute(operation[2], operation[3]); break;
      case 'r': node.removeAttribute(operation[2]); break;
      case 'p': setProperty(node, operation[2], operation[3]); break;
      case 'i': node.insertBefore(fragment(operation[3]), node.childNodes[operation[2]] || null); break;
      case 'x': node.remove(); break;
      case 'm': {
        const moving = node.childNodes[operation[2]];
        const anchor = node.childNodes[operation[3]] || null;
        if (moving) node.insertBefore(moving, anchor);
        break;
      }
      case 'R': node.replaceWith(fragment(operation[2])); break;
      default: break;
    }
  }

  function applyBatch(batch) {
    acknowledged = batch.ack || 0;
    focusCandidate = null;
    for (const patch of batch.patches) {
      const root = viewRoot(patch.view);
      if (!root) continue;
      for (const operation of patch.ops) applyOperation(root, operation);
    }
    if (focusCandidate && focusCandidate.isConnected) focusCandidate.focus();
    focusCandidate = null;
    observeVisibleHandlers();
    window.dispatchEvent(new CustomEvent('kavrel:applied'));
  }

  // Elements with data-on-visible report once when they come within a screen of the visible part of their
  // scrolling box (the content area, or the page).
  const watched = new WeakSet();
  const observers = new Map();

  function scrollingBox(element) {
    for (let box = element.parentElement; box && box !== document.body; box = box.parentElement) {
      const overflow = getComputedStyle(box).overflowY;
      if (overflow === 'auto' || overflow === 'scroll') return box;
    }
    return null;
  }

  function observerFor(box) {
    let observer = observers.get(box);
    if (!observer) {
      observer = new IntersectionObserver((entries) => {
        for (const entry of entries) {
          if (!entry.isIntersecting) continue;
          observer.unobserve(entry.target);
          if (entry.target.isConnected) report(entry.target, 'visible', {});
        }
      }, { root: box, rootMargin: '100% 0px' });
      observers.set(box, observer);
    }
    return observer;
  }

  function observeVisibleHandlers() {
    if (!('IntersectionObserver' in window)) return;
    for (const [box, observer] of observers) {
      if (box && !box.isConnected) {
        observer.disconnect();
        observers.delete(box);
      }
    }
    for (const element of mount.querySelectorAll('[data-on-visible]')) {
      if (watched.has(element)) continue;
      watched.add(element);
      observerFor(scrollingBox(element)).observe(element);
    }
  }

  // --- events --------------------------------------------------------------------------------------------

  function handlerElement(target, kind) {
    return target instanceof Element ? target.closest(`[data-on-${kind}]`) : null;
  }

  function report(element, kind, extra) {
    const view = element.closest('[data-view]');
    if (!view) return;
    send(Object.assign({
      type: 'event',
      view: view.getAttribute('data-view'),
      handler: element.getAttribute(`data-on-${kind}`),
      key: element.getAttribute('data-key') || '',
    }, extra));
  }

  function valueOf(element) {
    return element.type === 'checkbox' ? String(element.checked) : element.value;
  }

  document.addEventListener('click', (event) => {
    const element = handlerElement(event.target, 'click');
    if (!element) return;
    if (element.tagName === 'A') event.preventDefault();
    report(element, 'click', {});
  });

  document.addEventListener('input', (event) => {
    const element = handlerElement(event.target, 'input');
    if (!element) return;
    lastInputSequence += 1;
    inputSequenceOf.set(event.target, lastInputSequence);
    report(element, 'input', { value: valueOf(event.target), seq: lastInputSequence });
  });

  document.addEventListener('change', (event) => {
    const element = handlerElement(event.target, 'change');
    if (!element) return;
    lastInputSequence += 1;
    inputSequenceOf.set(event.target, lastInputSequence);
    report(element, 'change', { value: valueOf(event.target), seq: lastInputSequence });
  });

  // The browser has checked the form's fields before this event fires; the page itself never submits.
  document.addEventListener('submit', (event) => {
    event.preventDefault();
    const element = handlerElement(event.target, 'submit');
    if (!element) return;
    const form = [];
    for (const [name, value] of new FormData(event.target)) {
      if (typeof value === 'string') form.push([name, value]);
    }
    report(element, 'submit', { form });
  });

  function readFile(file) {
    return new Promise((resolveRead) => {
      const reader = new FileReader();
      reader.onload = () => {
        const url = String(reader.result);
        resolveRead({ name: file.name, type: file.type, data: url.slice(url.indexOf(',') + 1) });
      };
      reader.onerror = () => resolveRead(null);
      reader.readAsDataURL(file);
    });
  }

  // The element a file is dragged over carries data-drag-over, for the style sheet to highlight; the
  // program is not asked while the pointer moves.
  let dragTarget = null;
  function markDragTarget(element) {
    if (dragTarget === element) return;
    if (dragTarget) dragTarget.removeAttribute('data-drag-over');
    dragTarget = element;
    if (dragTarget) dragTarget.setAttribute('data-drag-over', '');
  }

  document.addEventListener('dragover', (event) => {
    const element = handlerElement(event.target, 'drop');
    if (element) event.preventDefault();
    markDragTarget(element);
  });

  document.addEventListener('dragleave', (event) => {
    if (!event.relatedTarget || !dragTarget || !dragTarget.contains(event.relatedTarget)) markDragTarget(null);
  });

  document.addEventListener('dragend', () => markDragTarget(null));

  document.addEventListener('drop', async (event) => {
    markDragTarget(null);
    const element = handlerElement(event.target, 'drop');
    if (!element) return;
    event.preventDefault();
    const file = event.dataTransfer && event.dataTransfer.files[0];
    if (!file) return;
    const read = await readFile(file);
    if (read) report(element, 'drop', { file: read });
  });

  // A picker in no document is held here until it answers: the engine may otherwise collect it while its
  // dialog is open, and its change event never comes.
  const openPickers = new Set();
  function pickFile(id, accept) {
    const picker = document.createElement('input');
    picker.type = 'file';
    if (accept) picker.accept = accept;
    openPickers.add(picker);
    let answered = false;
    const answer = (value) => {
      if (answered) return;
      answered = true;
      openPickers.delete(picker);
      send({ type: 'answer', id, value });
    };
    picker.addEventListener('change', async () => {
      const file = picker.files && picker.files[0];
      answer(file ? await readFile(file) : null);
    });
    picker.addEventListener('cancel', () => answer(null));
    picker.click();
  }

  // The host delivers its messages here (the window host evaluates a call; tests call it directly).
  window.kavrel = { receive };
  connect();
})();
