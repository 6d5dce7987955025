import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Kavrel, signIn, waitForLibrary } from '../harness.mjs';

// A library longer than the first cards the page draws: scrolling brings every card.
describe('a long library', () => {
  const kavrel = new Kavrel();
  let page;
  let total;

  async function api(method, path, token, body) {
    const response = await fetch(`${kavrel.origin}/api/v1${path}`, {
      method,
      headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    assert.ok(response.ok, `${method} ${path}: ${response.status}`);
    return response.json();
  }

  before(async () => {
    await kavrel.startServer();
    const account = kavrel.account('USER');
    const { accessToken } = await api('POST', '/auth/login', null, { email: account.email, password: account.password });
    for (let pageNumber = 1; ; pageNumber += 1) {
      const { items } = await api('GET', `/media/search?pageSize=50&page=${pageNumber}`);
      if (items.length === 0) break;
      for (const title of items) await api('PUT', `/library/${title.id}`, accessToken, {});
    }
    total = (await api('GET', '/library', accessToken)).length;
    await kavrel.startClient();
    page = await kavrel.openBrowser();
    await page.goto(kavrel.url);
    await page.waitForSelector('#login-form');
    await signIn(page, account);
    await page.waitForSelector('#library');
  });
  after(() => kavrel.close());

  test('draws the first cards at once and the rest while scrolling down', async () => {
    assert.ok(total > 48, `the demo catalogue has only ${total} titles`);
    await page.click('#library-status-all');
    await waitForLibrary(page, '#library-status-all');
    const first = await page.locator('[data-test=library-card]').count();
    assert.ok(first > 0, 'no card was drawn');
    assert.ok(first < total, `all ${total} cards were drawn at once`);
    await page.waitForFunction((count) => {
      const content = document.querySelector('#content');
      content.scrollTop = content.scrollHeight;
      return document.querySelectorAll('[data-test=library-card]').length === count;
    }, total, { polling: 100 });
    assert.equal(await page.locator('#library-more').count(), 0);
  });
});
