// The browser host keeps its page and bridge behind the token of the printed address.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { Kavrel } from '../harness.mjs';

const kavrel = new Kavrel();
let page;

before(async () => {
  await kavrel.startServer();
  await kavrel.startClient();
  page = await kavrel.openBrowser();
});
after(() => kavrel.close());

test('the page needs the token; the script and stylesheet do not', async () => {
  const url = new URL(kavrel.url);
  const base = `${url.protocol}//${url.host}`;
  assert.equal((await fetch(`${base}/`)).status, 403);
  assert.equal((await fetch(`${base}/?token=wrong`)).status, 403);
  assert.equal((await fetch(kavrel.url)).status, 200);
  assert.equal((await fetch(`${base}/runtime.js`)).status, 200);
  assert.equal((await fetch(`${base}/../../etc/passwd`)).status, 404);
});

test('the bridge refuses connections without the right token', async () => {
  await page.goto(kavrel.url);
  await page.waitForSelector('#login-form');
  const outcomes = await page.evaluate(async () => {
    const attempt = (query) => new Promise((resolve) => {
      const socket = new WebSocket(`ws://${location.host}/bridge${query}`);
      socket.onopen = () => { socket.close(); resolve('open'); };
      socket.onerror = () => resolve('refused');
    });
    const token = new URLSearchParams(location.search).get('token');
    return {
      none: await attempt(''),
      wrong: await attempt('?token=0000'),
      right: await attempt(`?token=${token}`),
    };
  });
  assert.deepEqual(outcomes, { none: 'refused', wrong: 'refused', right: 'open' });
});

test('malformed bridge messages are ignored and the page keeps working', async () => {
  await page.goto(kavrel.url);
  await page.waitForSelector('#login-form');
  await page.evaluate(async () => {
    const token = new URLSearchParams(location.search).get('token');
    const socket = new WebSocket(`ws://${location.host}/bridge?token=${token}`);
    window.malformedSocket = socket;
    window.readyAnswered = false;
    // The host answers "ready" with the whole page, and only then: it handles a socket's messages in order, so
    // that answer comes after the malformed messages before it have been dealt with.
    socket.addEventListener('message', (event) => {
      try {
        if (JSON.parse(event.data).type === 'batch') window.readyAnswered = true;
      } catch {
        // not a message of the host's
      }
    });
    await new Promise((resolve) => { socket.onopen = resolve; });
    for (const message of ['not json', '[1,2]', '{"type":"event"}', '{"type":"event","view":7}',
      '{"type":"answer","id":"x"}', '{"type":"event","view":"v1","handler":"signIn","form":"x"}']) {
      socket.send(message);
    }
    socket.send(JSON.stringify({ type: 'ready' }));
  });
  await page.waitForFunction(() => window.readyAnswered);
  await page.evaluate(() => window.malformedSocket.close());
  // The newer socket took the bridge over; a reloaded page gets it back and still works.
  await page.goto(kavrel.url);
  await page.waitForSelector('#login-form');
  await page.fill('#login-email', kavrel.account('USER').email);
  await page.fill('#login-password', kavrel.account('USER').password);
  await page.click('#login-submit');
  await page.waitForSelector('#frame');
});
