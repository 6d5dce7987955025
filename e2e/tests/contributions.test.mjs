import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Kavrel, answerDialog, apiAs, pngImage, signInAs as signInAsRole } from '../harness.mjs';

describe('contributions: wizard, review, import', () => {
  const kavrel = new Kavrel();
  let page;

  before(async () => {
    await kavrel.startServer({ fakes: true });
    await kavrel.startClient();
    page = await kavrel.openBrowser();
  });
  after(() => kavrel.close());

  const api = (account, path, options) => apiAs(kavrel, account, path, options);
  const signInAs = (role) => signInAsRole(page, kavrel, role);

  async function step(name) {
    await page.waitForSelector(`#wizard-card[data-step="${name}"]`);
  }

  async function next(nextStep) {
    await page.click('#wizard-next');
    await step(nextStep);
  }

  // Goes to the last step with Next, wherever the wizard stands.
  async function toLastStep() {
    while (!(await page.$('#wizard-submit'))) {
      const before = await page.getAttribute('#wizard-card', 'data-step');
      await page.click('#wizard-next');
      await page.waitForFunction((name) => document.querySelector('#wizard-card')?.dataset.step !== name, before);
    }
  }

  // Goes to the last step and hands the draft in.
  async function handIn() {
    await toLastStep();
    await page.click('#wizard-submit');
    await page.waitForSelector('#wizard-thanks-button');
  }

  async function reviewCard(text) {
    await page.click('#nav-admin');
    await page.waitForSelector('#review-count');
    const card = page.locator('[data-test=review-card]', { hasText: text });
    await card.waitFor();
    return (await card.getAttribute('id')).replace('review-card-', '');
  }

  test('a new title goes from the wizard through review into the catalogue, and its author is told', async () => {
    const user = kavrel.account('USER');
    const xpBefore = (await api(user, '/users/me')).body.profile.xp;

    await signInAs('USER');  // German
    await page.click('#nav-submit');
    await step('Typ');
    assert.equal(await page.isDisabled('#wizard-next'), true);
    await page.click('#wizard-type-SERIES');
    await next('Titel');
    await page.fill('#wizard-originalTitle', 'Kavrel Testserie Original');
    await page.fill('#wizard-title', 'Kavrel Testserie');
    await next('Details');
    await page.fill('#wizard-description', 'Eine Serie aus dem Test.');
    await page.fill('#wizard-releaseYear', '2024');
    await page.fill('#wizard-studio', 'Studio E2E');
    await next('Genres');
    await page.click('#wizard-genre-drama');
    await page.click('#wizard-genre-sci_fi');
    await next('Staffeln');
    await page.click('#wizard-add-season');
    await page.click('#wizard-add-season');
    await page.fill('#wizard-season-1-episodes', '8');
    await next('Cover');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#wizard-cover-drop')]);
    await chooser.setFiles({ name: 'cover.png', mimeType: 'image/png', buffer: pngImage() });
    await page.waitForSelector('#wizard-cover-preview, #wizard-error');
    assert.equal(await page.$('#wizard-error'), null, await page.textContent('#wizard-error').catch(() => ''));
    await next('Absenden');
    assert.ok(await page.$('#wizard-anonymous'), 'a new title may be handed in anonymously');
    assert.equal(await page.textContent('#wizard-summary-seasons .summary-value'), 'S1: 12, S2: 8');
    assert.equal(await page.textContent('#wizard-summary-genres .summary-value'), 'Drama, Sci-Fi');
    await page.click('#wizard-submit');
    await page.waitForSelector('#wizard-thanks-button');
    assert.equal(await page.textContent('#wizard-thanks-text'),
      '"Kavrel Testserie" wurde zur Prüfung eingereicht. Sobald ein Admin den Titel freigibt, erscheint er im Katalog.');

    await signInAs('MODERATOR');
    const id = await reviewCard('Kavrel Testserie');
    const card = page.locator(`#review-card-${id}`);
    assert.match(await card.textContent(), /Studio: Studio E2E/);
    assert.match(await card.textContent(), /S1: 12 Folgen · S2: 8 Folgen/);
    assert.match(await card.textContent(), /von demo_user/);
    await page.click(`#review-approve-${id}`);
    await card.waitFor({ state: 'detached' });

    const found = await api(user, `/media/search?q=${encodeURIComponent('Kavrel Testserie')}`);
    assert.equal(found.body.items.length, 1);
    const title = (await api(user, `/media/${found.body.items[0].id}`)).body;
    assert.equal(title.studio, 'Studio E2E');
    assert.deepEqual(title.seasons.map((season) => [season.number, season.episodes.length]), [[1, 12], [2, 8]]);
    assert.match(title.coverUrl, /^\/uploads\/covers\/[0-9a-f]{32}\.png$/);
    const cover = await fetch(kavrel.origin + title.coverUrl);
    assert.equal(cover.status, 200);

    assert.equal((await api(user, '/users/me')).body.profile.xp, xpBefore + 10);
    const notices = (await api(user, '/notifications')).body;
    assert.ok(JSON.stringify(notices).includes('Kavrel Testserie'));
  });

  test('a change suggestion shows beside the current values and a rejection tells its author why', async () => {
    await signInAs('USER');
    await page.click('#nav-library');
    await page.click('[data-test=library-card] >> nth=0');
    await page.waitForSelector('#td-suggest-edit');
    await page.click('#td-suggest-edit');
    await step('Titel');
    assert.equal(await page.$('#wizard-step-Typ'), null);
    await next('Details');
    await page.fill('#wizard-studio', 'Vorgeschlagenes Studio');
    // A change is never anonymous: its last step offers no such choice (a new title's does).
    await toLastStep();
    assert.equal(await page.$('#wizard-anonymous'), null);
    await page.click('#wizard-submit');
    await page.waitForSelector('#wizard-thanks-button');
    assert.equal(await page.textContent('#wizard-thanks-button'), 'Zurück zum Titel');
    await page.click('#wizard-thanks-button');
    await page.waitForSelector('#library');

    await signInAs('MODERATOR');
    const id = await reviewCard('Vorgeschlagenes Studio');
    const changed = page.locator(`#review-card-${id} [data-test=review-row][data-changed=true]`);
    assert.deepEqual(await changed.allTextContents(), [await changed.first().textContent()]);
    assert.match(await changed.first().textContent(), /^Studio.*Vorgeschlagenes Studio$/);

    await page.click(`#review-reject-${id}`);
    await answerDialog(page, { text: 'Quelle fehlt' });
    await page.locator(`#review-card-${id}`).waitFor({ state: 'detached' });
    const notices = JSON.stringify((await api(kavrel.account('USER'), '/notifications')).body);
    assert.ok(notices.includes('wurde abgelehnt: Quelle fehlt'));
  });

  test('a moderator imports an anime from AniList into the wizard with its cover and hands it in', async () => {
    await signInAs('MODERATOR');
    await page.click('#nav-import');
    await page.fill('#import-query', 'Koukaku');
    await page.click('#import-search');
    const hit = page.locator('[data-test=import-hit]', { hasText: 'Shell Patrol' }).first();
    await hit.waitFor();
    await hit.locator('[data-test=import-hit-button]').click();
    await step('Typ');
    assert.match(await page.getAttribute('#wizard-type-ANIME', 'class'), /selected/);
    await next('Titel');
    assert.notEqual(await page.inputValue('#wizard-title'), '');
    const importedTitle = await page.inputValue('#wizard-title');
    await next('Details');
    await next('Genres');
    await next('Staffeln');
    assert.match(await page.getAttribute('#wizard-format-SERIES', 'class'), /selected/);
    await next('Cover');
    await page.waitForSelector('#wizard-cover-preview');
    await handIn();

    await page.click('#nav-admin');
    await reviewCard(importedTitle);

    await page.click('#nav-import');
    await page.click('#import-source-tmdb_movie');
    await page.fill('#import-query', 'Quiet');
    await page.click('#import-search');
    await page.locator('[data-test=import-hit]', { hasText: 'Film' }).first().waitFor();
  });

  test('users are offered none of the staff pages and the service refuses them', async () => {
    await signInAs('USER');
    for (const entry of ['#nav-admin', '#nav-import']) assert.equal(await page.$(entry), null);
    const user = kavrel.account('USER');
    for (const path of ['/admin/submissions', '/admin/import/anilist/search?q=Koukaku']) {
      const refused = await api(user, path);
      assert.equal(refused.status, 403);
      assert.equal(typeof refused.body.message, 'string');
    }
  });
});
