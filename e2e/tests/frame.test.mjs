import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Kavrel, apiAs, signIn } from '../harness.mjs';

describe('signed-in frame', () => {
  const kavrel = new Kavrel();
  let page;

  before(async () => {
    await kavrel.startServer();
    await kavrel.startClient();
    page = await kavrel.openBrowser();
  });
  after(() => kavrel.close());

  async function signOutIfNeeded() {
    if (await page.$('#logout')) {
      await page.click('#logout');
      await page.waitForSelector('#login-form');
    }
  }

  // A fresh page on the login form, whatever the test before left behind.
  async function open() {
    await page.goto(kavrel.url);
    await page.waitForSelector('#login-form, #frame');
    await signOutIfNeeded();
  }

  const skinOf = () => page.evaluate(() => document.documentElement.getAttribute('data-skin'));

  test('the login form is in the default skin and the German texts', async () => {
    await open();
    assert.equal(await page.textContent('#login-submit'), 'Anmelden');
    assert.equal(await skinOf(), null);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'login-email');
  });

  test('a wrong password shows the service message', async () => {
    await open();
    const user = kavrel.account('USER');
    await signIn(page, { email: user.email, password: 'not the password' });
    await page.waitForSelector('#login-error');
    const message = await page.textContent('#login-error');
    assert.ok(message.length > 0);
    assert.notEqual(message, 'Unbekannter Fehler');
    assert.equal(await page.inputValue('#login-email'), user.email);
  });

  test('a user signs in and lands on the library in their language and skin', async () => {
    await open();
    const moderator = kavrel.account('MODERATOR');  // English, blue_ice
    await signIn(page, moderator);
    await page.waitForSelector('#frame');
    assert.equal(await page.textContent('#nav-library'), 'Library');
    assert.match(await page.getAttribute('#nav-library', 'class'), /active/);
    assert.equal(await skinOf(), 'blue_ice');
    // The background follows the skin after its short transition.
    await page.waitForFunction(() => getComputedStyle(document.body).backgroundColor === 'rgb(6, 11, 20)');
    await signOutIfNeeded();
  });

  test('the sidebar follows the role', async () => {
    for (const [role, count, divider] of [['USER', 10, false], ['MODERATOR', 14, true], ['ADMIN', 15, true], ['HEADADMIN', 15, true]]) {
      await open();
      await signIn(page, kavrel.account(role));
      await page.waitForSelector('#frame');
      assert.equal(await page.locator('[data-test="nav-entry"]').count(), count, role);
      assert.equal(await page.locator('#nav-divider').count(), divider ? 1 : 0, role);
      await signOutIfNeeded();
    }
  });

  test('the bell counts, lists, marks one read and reads all', async () => {
    await open();
    const user = kavrel.account('USER');
    // The demo user's notifications, read down to ten unread ones, one of them without a title.
    const listed = (await apiAs(kavrel, user, '/notifications')).body;
    const plain = listed.findIndex((notification) => !notification.isRead && !notification.mediaTitleId);
    assert.ok(plain >= 0);
    const unread = listed.filter((notification, index) => !notification.isRead && index !== plain);
    assert.ok(unread.length >= 9);
    for (const notification of unread.slice(9))
      await apiAs(kavrel, user, `/notifications/${notification.id}/read`, { method: 'PATCH' });
    await signIn(page, user);
    await page.waitForSelector('#bell-badge');
    assert.equal(await page.textContent('#bell-badge'), '9+');
    await page.click('#bell-button');
    await page.waitForSelector('[data-test="notification"]');
    assert.equal(await page.locator('[data-test="notification"]').count(), listed.length);
    // A notification without a title: marking it read only lowers the count and closes the panel.
    await page.locator('[data-test="notification"]').nth(plain).click();
    await page.waitForSelector('#bell-panel', { state: 'detached' });
    await page.waitForFunction(() => document.querySelector('#bell-badge')?.textContent === '9');
    // Opened again, the panel shows the list it had until the new one arrives, in which the one read is read.
    await page.click('#bell-button');
    await page.waitForFunction((index) => document.querySelectorAll('[data-test="notification"]')[index]
      ?.classList.contains('read'), plain);
    await page.waitForSelector('#bell-read-all');
    await page.click('#bell-read-all');
    await page.waitForSelector('#bell-badge', { state: 'detached' });
    assert.equal(await page.locator('.bell-item.unread').count(), 0);
    await page.click('#bell-button');
    await signOutIfNeeded();
  });

  test('sign-out shows the login form in the default skin with the e-mail kept', async () => {
    await open();
    const admin = kavrel.account('ADMIN');  // French, red_samurai
    await signIn(page, admin);
    await page.waitForSelector('#frame');
    assert.equal(await skinOf(), 'red_samurai');
    await page.click('#logout');
    await page.waitForSelector('#login-form');
    assert.equal(await skinOf(), 'dark_futuristic');
    assert.equal(await page.inputValue('#login-email'), admin.email);
    assert.equal(await page.inputValue('#login-password'), '');
    assert.equal(await page.textContent('#login-submit'), 'Se connecter');  // the language stays
  });

  test('the patch notes open on 0.2.3', async () => {
    await open();
    await signIn(page, kavrel.account('USER'));
    await page.waitForSelector('#frame');
    await page.click('#nav-patchnotes');
    await page.waitForSelector('#patch-notes-0\\.2\\.3');
    assert.equal(await page.locator('.patch-notes').count(), 1);
    await page.click('#patch-0\\.2\\.3');
    await page.waitForSelector('.patch-notes', { state: 'detached' });
    await signOutIfNeeded();
  });

  test('another user in another language re-renders every catalogue text', async () => {
    await open();
    await signIn(page, kavrel.account('HEADADMIN'));  // Chinese
    await page.waitForSelector('#frame');
    const chinese = await page.textContent('#sidebar');
    await page.click('#logout');
    await page.waitForSelector('#login-form');
    await signIn(page, kavrel.account('USER'));  // German
    await page.waitForSelector('#nav-library');
    await page.waitForFunction(() => document.querySelector('#nav-library').textContent === 'Bibliothek');
    const german = await page.textContent('#sidebar');
    for (const [key, text] of [['nav-search', 'Suche'], ['nav-settings', 'Einstellungen'], ['logout', 'Abmelden']])
      assert.equal(await page.textContent(`#${key}`), text);
    assert.notEqual(chinese, german);
    await signOutIfNeeded();
  });

  test('a restarted client signs in from the stored refresh token', async () => {
    await open();
    await signIn(page, kavrel.account('USER'));
    await page.waitForSelector('#frame');
    await kavrel.stopClient();
    await kavrel.startClient();
    await page.goto(kavrel.url);
    await page.waitForSelector('#frame');
    assert.equal(await page.textContent('#user-name'), kavrel.account('USER').username);
  });
});
