import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Kavrel, signIn } from '../harness.mjs';

describe('library, title detail, search and catalogue page', () => {
  const kavrel = new Kavrel();
  let page;

  before(async () => {
    await kavrel.startServer();
    await kavrel.startClient();
    page = await kavrel.openBrowser();
    await page.goto(kavrel.url);
    await page.waitForSelector('#login-form');
    await signIn(page, kavrel.account('USER'));  // German
    await page.waitForSelector('[data-test=library-card]');
  });
  after(() => kavrel.close());

  const cards = () => page.locator('[data-test=library-card]');
  const texts = (selector) => page.locator(selector).allTextContents();

  async function openLibrary() {
    await page.click('#nav-library');
    await page.waitForSelector('#library');
    await page.waitForSelector('#library-loading', { state: 'detached' });
  }

  async function search(text) {
    await page.click('#nav-search');
    await page.fill('#search-input', text);
    await page.click('#search-submit');
    await page.waitForFunction((query) => [...document.querySelectorAll('[data-test=search-card]')]
      .some((card) => card.textContent.includes(query)), text);
  }

  test('the library opens on WATCHING and filters by status, type and genre', async () => {
    await openLibrary();
    assert.match(await page.getAttribute('#library-status-WATCHING', 'class'), /selected/);
    assert.ok(await cards().count() > 0);
    for (const badge of await texts('[data-test=library-card] [data-test=card-status]'))
      assert.equal(badge, 'Schaue ich gerade');

    await page.click('#library-status-PLANNED');
    await page.waitForFunction(() => [...document.querySelectorAll('[data-test=card-status]')].every((b) => b.textContent === 'Geplant'));
    assert.ok(await cards().count() > 0);

    await page.click('#library-status-all');
    // The choice and the loading line arrive together; only then has the list of all titles been asked for.
    await page.waitForSelector('#library-status-all.selected');
    await page.waitForSelector('#library-loading', { state: 'detached' });
    const all = await cards().count();
    await page.click('#library-type-MOVIE');
    await page.waitForFunction((count) => document.querySelectorAll('[data-test=library-card]').length < count, all);
    for (const type of await texts('[data-test=card-type]'))
      assert.match(type, /^(Filme|Anime)/);  // anime films count as movies but keep their type

    await page.click('#library-type-all');
    await page.selectOption('#library-genre', 'fantasy');
    await page.waitForFunction((count) => {
      const shown = document.querySelectorAll('[data-test=library-card]').length;
      return shown > 0 && shown < count && !document.querySelector('#library-loading');
    }, all);
  });

  test('the card size slider changes the columns and survives a restart', async () => {
    await openLibrary();
    await page.locator('#library-grid-size').evaluate((slider) => {
      slider.value = '3';
      slider.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await page.waitForFunction(() => document.querySelector('#library-grid')?.dataset.columns === '3');
    await kavrel.stopClient();
    await kavrel.startClient();
    await page.goto(kavrel.url);
    await page.waitForSelector('#library-grid');
    assert.equal(await page.getAttribute('#library-grid', 'data-columns'), '3');
  });

  test('progress crosses season boundaries; rating, favourite and status save; removal asks first', async () => {
    await openLibrary();
    await page.locator('[data-test=library-card]', { hasText: 'Mushoku' }).click();
    await page.waitForSelector('#title-detail');
    await page.waitForFunction(() => document.querySelector('#td-episode-value')?.textContent === '23');
    assert.equal(await page.textContent('#td-season-value'), '1');

    await page.click('#td-episode-plus');  // the last episode of season 1
    await page.waitForFunction(() => document.querySelector('#td-season-value').textContent === '2'
      && document.querySelector('#td-episode-value').textContent === '1');
    await page.click('#td-episode-minus');
    await page.waitForFunction(() => document.querySelector('#td-season-value').textContent === '1'
      && document.querySelector('#td-episode-value').textContent === '23');

    await page.locator('#td-rating [data-test=rating-star]').nth(4).click();
    await page.waitForFunction(() => document.querySelector('#td-rating-text')?.textContent === '5/10');
    const favourite = await page.evaluate(() => document.querySelector('#td-favorite').outerHTML);
    await page.click('#td-favorite');
    await page.waitForFunction((before) => document.querySelector('#td-favorite').outerHTML !== before, favourite);
    await page.selectOption('#td-status', 'PAUSED');
    await page.waitForFunction(() => document.querySelector('#td-status').value === 'PAUSED');

    // Declining the confirmation sends nothing: the entry is still there afterwards.
    page.once('dialog', (dialog) => dialog.dismiss());
    await page.click('#td-remove');
    await page.waitForTimeout(300);
    assert.equal(await page.locator('#title-detail').count(), 1);
    await page.click('#td-back');
    await page.click('#library-status-PAUSED');
    await page.waitForSelector('[data-test=library-card]:has-text("Mushoku")');
    const card = page.locator('[data-test=library-card]', { hasText: 'Mushoku' });
    assert.match(await card.locator('[data-test=card-rating]').textContent(), /^5\/10/);

    await card.click();
    await page.waitForSelector('#td-remove');
    page.once('dialog', (dialog) => dialog.accept());
    await page.click('#td-remove');
    await page.waitForSelector('#library');
    await page.waitForSelector('#library-loading', { state: 'detached' });
    assert.equal(await page.locator('[data-test=library-card]', { hasText: 'Mushoku' }).count(), 0);
  });

  test('search with an unsubmitted text and the Anime button; add and remove from a result card', async () => {
    await page.click('#nav-search');
    await page.waitForSelector('#search');
    await page.fill('#search-input', 'Mushoku');
    await page.click('#search-type-ANIME');
    const result = page.locator('[data-test=search-card]', { hasText: 'Mushoku' });
    await result.waitFor();
    const button = result.locator('[data-test=search-library-button]');
    const before = await button.textContent();
    await button.click();
    await page.waitForFunction((text) => [...document.querySelectorAll('[data-test=search-card]')]
      .find((card) => card.textContent.includes('Mushoku'))
      ?.querySelector('[data-test=search-library-button]').textContent !== text, before);
    const added = await button.textContent();
    await button.click();
    await page.waitForFunction((text) => [...document.querySelectorAll('[data-test=search-card]')]
      .find((card) => card.textContent.includes('Mushoku'))
      ?.querySelector('[data-test=search-library-button]').textContent !== text, added);
  });

  test('the catalogue page shows rating and seasons in the service order, adds and leads to the library', async () => {
    await search('Solo Leveling');
    await page.locator('[data-test=search-card]', { hasText: 'Solo Leveling' }).click();
    await page.waitForSelector('#cat-seasons');
    assert.match(await page.textContent('#cat-average'), /^★ \d+\.\d\/10$/);
    const seasons = await page.textContent('#cat-seasons');
    assert.ok(seasons.indexOf('S2') < seasons.indexOf('S1'), seasons);

    // The demo user is a member of the demo group.
    await page.click('#cat-share');
    await page.locator('[data-test=share-group]', { hasText: 'Filmabend' }).waitFor();

    await search('Cowboy');
    await page.locator('[data-test=search-card]', { hasText: 'Cowboy' }).first().click();
    await page.waitForSelector('#cat-add, #cat-in-library');
    await page.click('#cat-add');
    await page.click('#cat-in-library');
    await page.waitForSelector('#library');
    assert.match(await page.getAttribute('#nav-library', 'class'), /active/);
  });

  test('comments: add, delete one\'s own, not another\'s; markup shows as text', async () => {
    await search('Ranking of Kings');
    await page.locator('[data-test=search-card]', { hasText: 'Ranking of Kings' }).first().click();
    await page.waitForSelector('#comments-list');
    const others = page.locator('[data-test=comment]', { hasText: 'demo_moderator' });
    await others.first().waitFor();
    assert.equal(await others.locator('[data-test=comment-delete]').count(), 0);

    const text = `<img src=x onerror=alert(1)> Mein <i>Kommentar</i> "${Date.now()}"`;
    await page.fill('#comments-input', text);
    await page.click('#comments-send');
    const mine = page.locator('[data-test=comment]', { hasText: text });
    await mine.waitFor();
    assert.equal(await page.locator('#comments img:not(.avatar-image), #comments i').count(), 0);
    assert.equal(await page.inputValue('#comments-input'), '');
    await mine.locator('[data-test=comment-delete]').click();
    await mine.waitFor({ state: 'detached' });
  });

  test('an announcement is sent and the button turns into the confirmation', async () => {
    await search('Vinland');
    await page.locator('[data-test=search-card]', { hasText: 'Vinland' }).first().click();
    await page.click('#cat-announce');
    await page.fill('#cat-announce-date', '2027-04-01');
    await page.click('#cat-announce-submit');
    await page.waitForSelector('#cat-announced');
    assert.equal(await page.locator('#cat-announce').count(), 0);
  });
});
