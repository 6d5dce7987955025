// The page runtime applies the kit's operations so that the DOM ends as the new markup would build it.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { run } from '../harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const buildDir = process.env.KAVREL_BUILD_DIR || path.join(root, 'build');
let browser;
let page;

before(async () => {
  browser = await chromium.launch({
    executablePath: process.env.KAVREL_CHROMIUM || '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
  });
  page = await browser.newPage();
  await page.setContent('<!doctype html><html><body><div id="app"></div></body></html>');
  await page.addScriptTag({ content: readFileSync(path.join(root, 'ui/web/runtime.js'), 'utf8') });
});
after(() => browser?.close());

test('patched DOM equals the DOM of the new markup', async () => {
  const cases = JSON.parse(await run(path.join(buildDir, 'ui/kit/kit_diff_cases'), []));
  assert.ok(cases.length > 50);
  const mismatches = await page.evaluate((all) => {
    // Attributes in a fixed order, and the live state of controls (which markup only sets initially).
    function canonical(node) {
      if (node.nodeType === Node.TEXT_NODE) return JSON.stringify(node.data);
      const attributes = [...node.attributes].map((a) => `${a.name}=${a.value}`)
        .filter((a) => !/^(value|checked|data-value)=/.test(a)).sort();
      let state = '';
      if (node.tagName === 'INPUT') state = `value:${node.value} checked:${node.checked}`;
      if (node.tagName === 'SELECT') state = `value:${node.value}`;
      const children = node.tagName === 'TEXTAREA' ? `value:${node.value}` : [...node.childNodes].map(canonical).join('');
      return `<${node.tagName} ${attributes.join(' ')} ${state}>${children}</${node.tagName}>`;
    }
    const app = document.getElementById('app');
    const fresh = document.createElement('div');
    document.body.append(fresh);
    const failures = [];
    all.forEach((c, index) => {
      app.innerHTML = '';
      window.kavrel.receive({ type: 'batch', ack: 0, patches: [{ view: '', ops: [['i', [], 0, c.before]]}] });
      window.kavrel.receive(c.batch);
      fresh.innerHTML = '';
      const template = document.createElement('template');
      template.innerHTML = c.after;
      for (const select of template.content.querySelectorAll('select[data-value]')) select.value = select.dataset.value;
      fresh.append(template.content);
      const patched = canonical(app.firstElementChild);
      const expected = canonical(fresh.firstElementChild);
      if (patched !== expected) failures.push({ index, patched, expected });
    });
    fresh.remove();
    return failures;
  }, cases);
  assert.deepEqual(mismatches.slice(0, 2), []);
});

test('a value typed after the program computed its patch is kept; a later one reaches the field', async () => {
  const result = await page.evaluate(() => {
    const app = document.getElementById('app');
    app.innerHTML = '';
    window.kavrel.receive({ type: 'batch', ack: 0, patches: [{ view: '', ops: [['i', [], 0,
      '<div data-view="v1"><input type="text" data-on-input="query" value=""></div>']]}] });
    const field = app.querySelector('input');
    field.value = 'nar';
    field.dispatchEvent(new Event('input', { bubbles: true }));  // sequence 1 (sent to a closed channel)
    field.value = 'naru';
    field.dispatchEvent(new Event('input', { bubbles: true }));  // sequence 2
    // The program's answer to the first keystroke arrives after the second.
    window.kavrel.receive({ type: 'batch', ack: 1, patches: [{ view: 'v1', ops: [['p', [0], 'value', 'nar']] }] });
    const kept = field.value;
    // Emptying on purpose, computed after every keystroke: it reaches the field.
    window.kavrel.receive({ type: 'batch', ack: 2, patches: [{ view: 'v1', ops: [['p', [0], 'value', '']] }] });
    return { kept, emptied: field.value };
  });
  assert.deepEqual(result, { kept: 'naru', emptied: '' });
});

test('an inserted autofocus field takes the focus', async () => {
  const focused = await page.evaluate(() => {
    document.getElementById('app').innerHTML = '';
    window.kavrel.receive({ type: 'batch', ack: 0, patches: [{ view: '', ops: [['i', [], 0,
      '<div data-view="v1"><input id="a"><input id="b" autofocus></div>']]}] });
    return document.activeElement.id;
  });
  assert.equal(focused, 'b');
});

test('an image that cannot be loaded is marked broken, and unmarked once a new address loads', async () => {
  await page.evaluate(() => {
    document.getElementById('app').innerHTML = '';
    window.kavrel.receive({ type: 'batch', ack: 0, patches: [{ view: '', ops: [['i', [], 0,
      '<div data-view="v1" class="avatar"><span class="avatar-initial">M</span>'
      + '<img class="avatar-image" alt="mika" src="http://127.0.0.1:9/avatar.png"></div>']]}] });
  });
  await page.waitForFunction(() => document.querySelector('#app img')?.hasAttribute('data-broken'));
  await page.evaluate(() => window.kavrel.receive({ type: 'batch', ack: 0, patches: [{ view: 'v1', ops: [['a', [1], 'src',
    'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7']] }] }));
  await page.waitForFunction(() => !document.querySelector('#app img')?.hasAttribute('data-broken'));
});
