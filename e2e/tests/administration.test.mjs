import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Kavrel, answerDialog, apiAs, signInAs as signInAsRole, waitForLibrary } from '../harness.mjs';

describe('administration: ongoing seasons, title types, user roles', () => {
  const kavrel = new Kavrel();
  let page;

  before(async () => {
    await kavrel.startServer();
    await kavrel.startClient();
    page = await kavrel.openBrowser();
  });
  after(() => kavrel.close());

  const api = (account, path, options) => apiAs(kavrel, account, path, options);
  const signInAs = (role) => signInAsRole(page, kavrel, role);

  const libraryEntry = async (titleId) =>
    (await api(kavrel.account('USER'), '/library')).body.find((entry) => String(entry.mediaTitle.id) === String(titleId));

  // A title in the user's library that is not in ongoing mode, of a type with seasons.
  async function followedTitle() {
    const entries = (await api(kavrel.account('USER'), '/library')).body;
    const entry = entries.find((candidate) => candidate.mediaTitle.type === 'SERIES' && !candidate.ongoingInfo
      && candidate.status === 'WATCHING');
    assert.ok(entry, 'the demo user watches a series');
    return entry;
  }

  async function chooseTitle(prefix, name) {
    await page.fill(`#${prefix}-search-input`, name);
    await page.click(`#${prefix}-search-button, #${prefix}-search-submit`);
  }

  test('a moderator puts a followed series on a weekly schedule, pauses it and ends ongoing mode', async () => {
    const entry = await followedTitle();
    const id = entry.mediaTitle.id;
    const name = entry.mediaTitle.originalTitle;

    await signInAs('MODERATOR');
    await page.click('#nav-ongoingRelease');
    await chooseTitle('ongoing', name);
    await page.click(`#ongoing-result-${id}`);
    await page.waitForSelector('#ongoing-activate-form');
    await page.fill('#ongoing-episodes', '3');
    await page.selectOption('#ongoing-weekday', '2');
    await page.fill('#ongoing-time', '18:00');
    await page.click('#ongoing-activate-button');
    await page.waitForSelector('#ongoing-success');
    const success = await page.textContent('#ongoing-success');
    assert.match(success, /Staffel \d+/);
    assert.match(success, /[1-9]\d* Nutzer/);

    const scheduled = await libraryEntry(id);
    assert.equal(scheduled.ongoingInfo.newEpisodesForUser, 3);
    assert.ok(Date.parse(scheduled.ongoingInfo.nextEpisodeAt) > Date.now());

    // The user sees the banner on the card.
    await signInAs('USER');
    await page.click('#library-status-all');
    await waitForLibrary(page, '#library-status-all');
    const card = page.locator(`[data-test=library-card]`, { hasText: name }).first();
    await card.waitFor();
    assert.equal(await card.locator('[data-test=card-banner]').textContent(), '3 neue Folge(n) verfügbar');

    // Caught up with the running season: the banner gives way to the countdown.
    const season = Number(success.match(/Staffel (\d+)/)[1]);
    const caughtUp = await api(kavrel.account('USER'), `/library/${id}`, {
      method: 'PUT', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ currentSeason: season, currentEpisode: 3 }),
    });
    assert.equal(caughtUp.status, 200, JSON.stringify(caughtUp.body));
    assert.equal(caughtUp.body.ongoingInfo.newEpisodesForUser, 0);
    await signInAs('USER');
    await page.click('#library-status-all');
    await waitForLibrary(page, '#library-status-all');
    await card.locator('[data-test=card-countdown]').waitFor();
    assert.match(await card.locator('[data-test=card-countdown]').textContent(), /^Nächste Folge in /);
    assert.equal(await card.locator('[data-test=card-banner]').count(), 0);

    // A pause on the next release day moves the next episode a week on; removing it moves it back.
    await signInAs('MODERATOR');
    await page.click('#nav-ongoingRelease');
    await chooseTitle('ongoing', name);
    await page.click(`#ongoing-result-${id}`);
    await page.waitForSelector('#ongoing-pause-form');
    const next = new Date(scheduled.ongoingInfo.nextEpisodeAt);
    const day = new Intl.DateTimeFormat('en-CA', { timeZone: 'Europe/Berlin' }).format(next);
    await page.fill('#ongoing-pause-date', day);
    await page.click('#ongoing-pause-add');
    await page.waitForSelector('[data-test=ongoing-pause]');
    const paused = await libraryEntry(id);
    assert.equal(Date.parse(paused.ongoingInfo.nextEpisodeAt) - next.getTime(), 7 * 24 * 3600 * 1000);
    await page.click('[data-test=ongoing-pause-remove]');
    await page.waitForSelector('[data-test=ongoing-pause]', { state: 'detached' });
    assert.equal((await libraryEntry(id)).ongoingInfo.nextEpisodeAt, scheduled.ongoingInfo.nextEpisodeAt);

    await page.click('#ongoing-deactivate');
    await answerDialog(page);
    await page.waitForSelector('#ongoing-activate-form');
    assert.equal((await libraryEntry(id)).ongoingInfo ?? null, null);
  });

  test('a moderator turns a series into a film and deletes a title', async () => {
    const moderator = kavrel.account('MODERATOR');
    const series = (await api(moderator, '/media/search?type=SERIES')).body.items[0];
    await signInAs('MODERATOR');
    await page.click('#nav-adminMediaType');
    await chooseTitle('title', series.originalTitle);
    await page.click(`#title-result-${series.id}`);
    await page.waitForSelector('#title-type-panel');
    await page.click('#title-type-choice-MOVIE');
    await page.click('#title-type-save');
    await answerDialog(page);
    await page.waitForSelector('#title-type-success');
    const changed = (await api(moderator, `/media/${series.id}`)).body;
    assert.equal(changed.type, 'MOVIE');
    assert.deepEqual(changed.seasons ?? [], []);

    const entry = (await api(kavrel.account('USER'), '/library')).body[0];
    const doomed = entry.mediaTitle;
    await page.click('#title-type-other');
    await chooseTitle('title', doomed.originalTitle);
    await page.click(`#title-result-${doomed.id}`);
    await page.waitForSelector('#title-type-panel');
    await page.click('#title-type-delete');
    await answerDialog(page);
    await page.waitForSelector('#title-type-panel', { state: 'detached' });
    assert.equal((await api(moderator, `/media/${doomed.id}`)).status, 404);
    const found = (await api(moderator, `/media/search?q=${encodeURIComponent(doomed.originalTitle)}`)).body.items;
    assert.ok(!found.some((title) => String(title.id) === String(doomed.id)));
    assert.equal(await libraryEntry(doomed.id), undefined);
  });

  test('an administrator makes a user a moderator; moderators cannot manage users', async () => {
    await signInAs('MODERATOR');
    assert.equal(await page.$('#nav-adminUsers'), null);
    const refused = await api(kavrel.account('MODERATOR'), '/admin/users/search?q=demo');
    assert.equal(refused.status, 403);
    assert.equal(typeof refused.body.message, 'string');

    await signInAs('ADMIN');
    await page.click('#nav-adminUsers');
    await page.fill('#user-search-input', 'demo_user');
    await page.click('#user-search-submit');
    const row = page.locator('[data-test=user-row]', { hasText: 'demo_user' }).first();
    await row.waitFor();
    const userId = await row.getAttribute('data-user-id');
    await page.selectOption(`#user-role-select-${userId}`, 'MODERATOR');
    // The choice shows at once and the select is enabled before the change is even sent; the badge shows the role
    // the service answered.
    await page.waitForFunction((id) => document.querySelector(`#user-role-badge-${id}`)?.textContent === 'MODERATOR'
      && !document.querySelector(`#user-role-select-${id}`)?.disabled, userId);
    assert.equal((await api(kavrel.account('USER'), '/users/me')).body.role, 'MODERATOR');

    // Moderator and administrator badges differ in hue in every skin, also where the accent is red as well.
    await page.fill('#user-search-input', 'demo');
    await page.click('#user-search-submit');
    // The search's answer is in once the administrator's own row shows; the new moderator's badge is in it too.
    const adminRow = page.locator('[data-test=user-row]', { hasText: kavrel.account('ADMIN').username });
    await adminRow.locator('[data-test=role-badge]', { hasText: 'ADMIN' }).waitFor();
    await page.locator(`#user-role-badge-${userId}`, { hasText: 'MODERATOR' }).waitFor();
    const hueGaps = await page.evaluate(() => {
      const canvas = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
      const hue = (colour) => {
        canvas.clearRect(0, 0, 1, 1);
        canvas.fillStyle = colour;
        canvas.fillRect(0, 0, 1, 1);
        const [r, g, b] = [...canvas.getImageData(0, 0, 1, 1).data].map((value) => value / 255);
        const max = Math.max(r, g, b);
        const range = max - Math.min(r, g, b);
        if (range === 0) return 0;
        const sector = max === r ? ((g - b) / range + 6) % 6 : max === g ? (b - r) / range + 2 : (r - g) / range + 4;
        return sector * 60;
      };
      const badge = (role) => [...document.querySelectorAll('[data-test=role-badge]')]
        .find((candidate) => candidate.textContent === role);
      const root = document.documentElement;
      const skin = root.getAttribute('data-skin');
      const gaps = {};
      for (const id of ['dark_futuristic', 'red_samurai', 'clean_light']) {
        root.setAttribute('data-skin', id);
        const gap = Math.abs(hue(getComputedStyle(badge('MODERATOR')).color) - hue(getComputedStyle(badge('ADMIN')).color));
        gaps[id] = Math.min(gap, 360 - gap) >= 30;
      }
      if (skin === null) root.removeAttribute('data-skin');
      else root.setAttribute('data-skin', skin);
      return gaps;
    });
    assert.deepEqual(hueGaps, { dark_futuristic: true, red_samurai: true, clean_light: true });

    await signInAs('USER');
    await page.waitForSelector('#nav-admin');
    assert.equal(await page.$('#nav-adminUsers'), null);
  });
});
