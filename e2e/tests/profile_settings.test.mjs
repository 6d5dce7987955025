import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Kavrel, apiAs, pngImage, signIn, signInAs } from '../harness.mjs';

// The skins with their window background and main text colour.
const skins = [
  ['dark_futuristic', 'rgb(10, 10, 15)', 'rgb(244, 244, 247)'],
  ['oled_black', 'rgb(0, 0, 0)', 'rgb(244, 244, 247)'],
  ['cyber_violet', 'rgb(13, 5, 24)', 'rgb(245, 240, 250)'],
  ['clean_light', 'rgb(250, 250, 250)', 'rgb(24, 24, 27)'],
  ['blue_ice', 'rgb(6, 11, 20)', 'rgb(238, 246, 252)'],
  ['red_samurai', 'rgb(15, 5, 5)', 'rgb(250, 240, 240)'],
  ['anime_glow', 'rgb(15, 10, 20)', 'rgb(250, 240, 247)'],
  ['purple_space', 'rgb(10, 5, 24)', 'rgb(243, 240, 252)'],
];

// Access tokens live a few seconds here, so that the clients renew their sign-ins while the tests run. Not fewer: a
// request that waits behind password hashing on the service's pool must still find its token valid.
const accessTokenSeconds = 8;

describe('profile and settings', () => {
  const kavrel = new Kavrel();
  let page;       // demo_user in the first client
  let otherPage;  // a second client: demo_moderator, later demo_user signed in a second time
  let otherUrl;

  // The host sends the page its skin each time it has loaded the signed-in user afresh, as it does after a change
  // of the profile: these messages tell when the client's own copy of the user holds the change. The page draws
  // nothing new then when only the display name or the bio changed.
  let skinMessages = 0;
  const skinWaiters = new Set();
  function countSkinMessages(socket) {
    socket.on('framereceived', ({ payload }) => {
      let type;
      try {
        type = JSON.parse(String(payload)).type;
      } catch {
        return;
      }
      if (type !== 'skin') return;
      skinMessages += 1;
      for (const waiter of [...skinWaiters]) waiter();
    });
  }
  // Resolves once more than `count` skin messages have come to the first page.
  function skinMessageAfter(count, timeoutMs = 30000) {
    return new Promise((resolve, reject) => {
      const waiter = () => {
        if (skinMessages <= count) return;
        clearTimeout(timer);
        skinWaiters.delete(waiter);
        resolve();
      };
      const timer = setTimeout(() => {
        skinWaiters.delete(waiter);
        reject(new Error('the client did not load the signed-in user again'));
      }, timeoutMs);
      skinWaiters.add(waiter);
      waiter();
    });
  }

  before(async () => {
    await kavrel.startServer({ serverArgs: ['--access-token-ttl', String(accessTokenSeconds)] });
    await kavrel.startClient();
    otherUrl = await kavrel.startOtherClient();
    page = await kavrel.openBrowser();
    page.on('websocket', countSkinMessages);
    otherPage = await (await kavrel.browser.newContext()).newPage();
    await signInAs(page, kavrel, 'USER');
    await signInAs(otherPage, kavrel, 'MODERATOR', otherUrl);
  });
  after(() => kavrel.close());

  const api = (role, apiPath, options) => apiAs(kavrel, kavrel.account(role), apiPath, options);

  // Opens page `id` with a view of its own: by way of the library, so that a page shown already starts afresh, and
  // only once the new view is drawn (its entry is marked then), not while the one before is still shown.
  async function openPage(target, id) {
    await target.click('#nav-library');
    await target.waitForSelector('#library');
    await target.click(`#nav-${id}`);
    await target.waitForSelector(`#nav-${id}.active`);
  }

  // Whether the people finder of the second client finds demo_user.
  async function otherFindsUser(userId) {
    await openPage(otherPage, 'people');
    await otherPage.fill('#people-search-input', 'demo_user');
    await otherPage.click('#people-search-submit');
    await otherPage.waitForSelector(`#people-row-${userId}, #people-empty`);
    return (await otherPage.$(`#people-row-${userId}`)) !== null;
  }

  test('display name and bio are saved, marked and kept; the public switch decides who finds the user', async () => {
    const user = (await api('USER', '/users/me')).body;
    await openPage(page, 'profile');
    await page.fill('#profile-display-name', 'Demo <b>Nutzerin</b>');
    await page.fill('#profile-bio', 'Schaut <script>alert(1)</script> gern Anime.');
    const skinMessagesBefore = skinMessages;
    await page.click('#profile-save');
    await page.waitForSelector('#profile-saved');
    // The new profile page below starts from the client's copy of the user, which the save has it load again.
    await skinMessageAfter(skinMessagesBefore);
    await page.waitForSelector('#profile-saved', { state: 'detached' });

    await page.goto(kavrel.url);
    await page.waitForSelector('#frame');
    await openPage(page, 'profile');
    assert.equal(await page.inputValue('#profile-display-name'), 'Demo <b>Nutzerin</b>');
    assert.equal(await page.inputValue('#profile-bio'), 'Schaut <script>alert(1)</script> gern Anime.');

    // The demo's profiles start public.
    assert.equal(await otherFindsUser(user.id), true);
    await page.click('#profile-public-switch');
    await page.waitForFunction(() => document.querySelector('#profile-public-switch')?.getAttribute('aria-checked') === 'false');
    assert.equal(await otherFindsUser(user.id), false);
    await page.click('#profile-public-switch');
    await page.waitForFunction(() => document.querySelector('#profile-public-switch')?.getAttribute('aria-checked') === 'true');
    assert.equal(await otherFindsUser(user.id), true);
    // The display name is what others see, as text.
    assert.equal(await otherPage.textContent(`#people-row-${user.id} [data-test=people-name]`), 'Demo <b>Nutzerin</b>');
  });

  test('an avatar uploaded on the profile shows in the sidebar and on the public profile', async () => {
    const user = (await api('USER', '/users/me')).body;
    await openPage(page, 'profile');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#profile-avatar')]);
    await chooser.setFiles({ name: 'me.png', mimeType: 'image/png', buffer: pngImage(40, 30) });
    const sidebarImage = page.locator('#user-avatar img');
    await sidebarImage.waitFor();
    const address = await sidebarImage.getAttribute('src');
    assert.match(address, /\/uploads\/avatars\/[0-9a-f]{32}\.png$/);
    assert.equal(await page.locator('#profile-avatar img').getAttribute('src'), address);
    const served = await fetch(address);
    assert.equal(served.status, 200);

    await otherPage.click(`#people-row-${user.id}`);
    await otherPage.waitForSelector('#public-profile-card');
    assert.equal(await otherPage.locator('#public-profile-card img').getAttribute('src'), address);
  });

  test('the language changes every text at once and each skin recolours the page', async () => {
    await openPage(page, 'settings');
    assert.equal(await page.textContent('#nav-library'), 'Bibliothek');
    assert.equal(await page.isDisabled('#settings-apply'), true);
    await page.selectOption('#settings-language', 'en');
    await page.click('#settings-apply');
    await page.waitForFunction(() => document.querySelector('#nav-library')?.textContent === 'Library');
    assert.equal(await page.textContent('#nav-settings'), 'Settings');
    assert.equal(await page.textContent('#logout'), 'Sign out');
    assert.equal((await api('USER', '/users/me')).body.settings.language, 'en');

    // The apply button reads "Saving..." while any save of this page runs, the skins' too.
    const idle = await page.textContent('#settings-apply');
    assert.equal(idle, 'Apply');
    for (const [id, background, text] of skins) {
      await page.click(`#skin-${id}`);
      await page.waitForFunction(([skin, bg, fg]) => {
        const root = document.documentElement;
        const body = getComputedStyle(document.body);
        return (root.getAttribute('data-skin') || 'dark_futuristic') === skin
          && body.backgroundColor === bg && body.color === fg;
      }, [id, background, text]);
    }
    // The last pick is the user's skin on the service, once the page has drawn it as chosen (in the same step as
    // its save began) and no save runs any more.
    await page.waitForFunction((idleText) => document.querySelector('#skin-purple_space')?.dataset.selected === 'true'
      && document.querySelector('#settings-apply')?.textContent === idleText, idle);
    assert.equal((await api('USER', '/users/me')).body.settings.skin, 'purple_space');
  });

  test('start with the system follows the switch in the desktop entry', async () => {
    const entry = path.join(kavrel.dir, 'config', 'autostart', 'kavrel.desktop');
    await openPage(page, 'settings');
    assert.equal(existsSync(entry), false);
    await page.click('#setting-startWithWindows');
    await page.waitForFunction(() => document.querySelector('#setting-startWithWindows')?.getAttribute('aria-checked') === 'true');
    assert.match(readFileSync(entry, 'utf8'), /^Exec=.*kavrel/m);
    await page.click('#setting-startWithWindows');
    await page.waitForFunction(() => document.querySelector('#setting-startWithWindows')?.getAttribute('aria-checked') === 'false');
    assert.equal(existsSync(entry), false);
  });

  test('the version shows and the manual check reports the manifest the service offers', async () => {
    const releases = path.join(kavrel.dataDir, 'releases');
    mkdirSync(releases, { recursive: true });
    const publish = (version) => writeFileSync(path.join(releases, 'latest.json'), JSON.stringify({
      version, notes: 'Neu', pub_date: '2026-12-01T12:00:00Z',
      platforms: { 'linux-x86_64': { url: `${kavrel.origin}/api/v1/updates/kavrel.tar.gz`, signature: 'c2lnbmF0dXJl' } },
    }));

    await openPage(page, 'settings');
    const version = (await page.textContent('#settings-version')).split(': ').pop();
    assert.match(version, /^\d+\.\d+\.\d+/);

    publish(version);
    await page.click('#settings-check-update');
    await page.waitForSelector('#settings-update-result');
    assert.equal(await page.textContent('#settings-update-result'), '✓ You have the latest version');

    const [major, minor, patch] = version.split(/[.+-]/).map(Number);
    const newer = `${major}.${minor}.${patch + 1}`;
    publish(newer);
    await page.click('#settings-check-update');
    await page.waitForFunction((text) => document.querySelector('#settings-update-result')?.textContent === text,
      `Update available: Version ${newer}`);
  });

  test('a password change keeps this sign-in and ends the others at once', async () => {
    const account = kavrel.account('USER');
    const oldPassword = account.password;
    const newPassword = 'ein neues Passwort';
    // The second client signs in as the same user.
    await otherPage.click('#logout');
    await otherPage.waitForSelector('#login-form');
    await signIn(otherPage, account);
    await otherPage.waitForSelector('#frame');

    await openPage(page, 'profile');
    await page.fill('#password-current', 'falsch-falsch');
    await page.fill('#password-new', newPassword);
    await page.fill('#password-confirm', newPassword);
    await page.click('#password-change');
    await page.waitForSelector('#password-error');
    assert.equal(await page.textContent('#password-error'), 'Das aktuelle Passwort ist falsch');
    assert.equal(await page.$('#profile-error'), null);

    await page.fill('#password-current', account.password);
    await page.click('#password-change');
    await page.waitForSelector('#password-changed');
    assert.equal(await page.inputValue('#password-current'), '');
    account.password = newPassword;

    // The other client's sign-in has ended, and its access token with it: its next request is refused, and so is
    // the renewal it tries then. Its page says so, and after a restart it shows the login form. This client goes on.
    await otherPage.click('#nav-friends');
    await otherPage.waitForFunction(() => document.querySelector('#friends-error')?.textContent
      === 'Sitzung abgelaufen. Bitte erneut anmelden.');
    await page.click('#nav-friends');
    // Loaded or refused: the friends page shows its list, its empty note or its error only once both answers are in.
    await page.waitForSelector('#friends-rows, #friends-empty, #friends-error');
    assert.equal(await page.$('#friends-error'), null);
    await page.click('#nav-library');
    await page.waitForSelector('[data-test=library-card], #library-error');
    assert.equal(await page.$('#friends-error, #library-error'), null);

    await kavrel.stopOtherClient();
    otherUrl = await kavrel.startOtherClient();
    await otherPage.goto(otherUrl);
    await otherPage.waitForSelector('#login-form');

    // The new password signs in; the old one no longer does.
    await signIn(otherPage, account);
    await otherPage.waitForSelector('#frame');
    const refused = await fetch(`${kavrel.origin}/api/v1/auth/login`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: account.email, password: oldPassword }),
    });
    assert.equal(refused.status, 401);
  });

  test('the settings page lists both sign-ins of the user and ends the other one by keyboard', async () => {
    // After the password change the user is signed in twice: in this client and, afresh, in the second one.
    await openPage(page, 'settings');
    await page.waitForFunction(() => document.querySelectorAll('[data-test=signin]').length === 2);
    const version = (await page.textContent('#settings-version')).split(': ').pop();
    const device = `Kavrel ${version} · Linux ${process.arch === 'x64' ? 'x86_64' : process.arch}`;
    const devices = await page.locator('[data-test=signin-device]').allTextContents();
    assert.deepEqual(devices.map((text) => text.replace(' This device', '')), [device, device]);
    assert.match(await page.textContent('[data-test=signin][data-current=true] [data-test=signin-details]'),
      /^127\.0\.0\.1 · Signed in: \d{4}-\d\d-\d\d \d\d:\d\d · Last active: /);

    // The only sign-out button is the other one's, named for the device it ends.
    const end = page.getByRole('button', { name: `Sign out ${device}` });
    assert.equal(await end.count(), 1);
    assert.equal(await page.locator('[data-test=signin][data-current=true] [data-test=signin-end]').count(), 0);
    await end.focus();
    await page.keyboard.press('Enter');
    await page.waitForSelector('#signins-no-others');
    assert.equal(await page.locator('[data-test=signin]').count(), 1);

    // The other client's sign-in has ended at once.
    await otherPage.click('#nav-friends');
    await otherPage.waitForFunction(() => document.querySelector('#friends-error')?.textContent
      === 'Sitzung abgelaufen. Bitte erneut anmelden.');
  });
});
