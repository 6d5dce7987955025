import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Kavrel, answerDialog, signIn, waitForLibrary } from '../harness.mjs';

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

  // Waits until the search page shows, no longer searching, exactly the titles the service finds for `query` with
  // the type filter the page has chosen: the cards of an earlier search or of the first listing do not count.
  async function searchFinished(query) {
    const type = (await page.getAttribute('#search-type .selected', 'id')).replace('search-type-', '');
    const path = `/media/search?q=${encodeURIComponent(query)}${type === 'all' ? '' : `&type=${type}`}`;
    const found = (await (await fetch(`${kavrel.origin}/api/v1${path}`)).json()).items.map((title) => String(title.id));
    assert.ok(found.length > 0, `the service finds nothing for ${path}`);
    await page.waitForFunction((ids) => !document.querySelector('#search-submit')?.disabled
      && JSON.stringify([...document.querySelectorAll('[data-test=search-card]')].map((card) => card.dataset.titleId))
        === JSON.stringify(ids), found);
  }

  async function search(text) {
    await page.click('#nav-search');
    await page.waitForSelector('#search');
    await page.fill('#search-input', text);
    await page.click('#search-submit');
    await searchFinished(text);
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
    await waitForLibrary(page, '#library-status-PLANNED');
    assert.ok(await cards().count() > 0);
    for (const badge of await texts('[data-test=library-card] [data-test=card-status]'))
      assert.equal(badge, 'Geplant');

    await page.click('#library-status-all');
    await waitForLibrary(page, '#library-status-all');
    const all = await cards().count();
    await page.click('#library-type-MOVIE');
    await waitForLibrary(page, '#library-type-MOVIE');
    const movies = await cards().count();
    assert.ok(movies > 0 && movies < all, `${movies} films of ${all} titles`);
    for (const type of await texts('[data-test=card-type]'))
      assert.match(type, /^(Filme|Anime)/);  // anime films count as movies but keep their type

    // Both choices go out in this order: a list of fewer titles than all, drawn with every type chosen again, is
    // the one of the genre.
    await page.click('#library-type-all');
    await page.selectOption('#library-genre', 'fantasy');
    await page.waitForFunction((count) => {
      const shown = document.querySelectorAll('[data-test=library-card]').length;
      return shown > 0 && shown < count && !document.querySelector('#library-loading')
        && document.querySelector('#library-type-all.selected') !== null;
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
    // The counters count freely until the seasons are known; only then does + at 23 lead into season 2.
    await page.waitForFunction(() => document.querySelector('#td-episode-value')?.textContent === '23'
      && document.querySelector('#td-episode-label')?.textContent === 'Folge (von 23)');
    assert.equal(await page.textContent('#td-season-value'), '1');

    await page.click('#td-episode-plus');  // the last episode of season 1
    await page.waitForFunction(() => document.querySelector('#td-season-value').textContent === '2'
      && document.querySelector('#td-episode-value').textContent === '1');
    await page.click('#td-episode-minus');
    await page.waitForFunction(() => document.querySelector('#td-season-value').textContent === '1'
      && document.querySelector('#td-episode-value').textContent === '23');

    await page.locator('#td-rating [data-test=rating-star]').nth(4).click();
    await page.waitForFunction(() => document.querySelector('#td-rating-text')?.textContent === '5/10');
    // The button is disabled while the change is saved; the star's new state comes with the service's answer.
    const favourite = await page.evaluate(() => document.querySelector('#td-favorite').outerHTML);
    const wasFavourite = await page.evaluate(() => document.querySelector('#td-favorite').classList.contains('on'));
    await page.click('#td-favorite');
    await page.waitForFunction(([before, wasOn]) => {
      const button = document.querySelector('#td-favorite');
      return !button.disabled && button.classList.contains('on') !== wasOn && button.outerHTML !== before;
    }, [favourite, wasFavourite]);

    // Declining the confirmation sends nothing: the entry is still there afterwards. The status change after it
    // goes out behind the answer to the dialog, so once that change is saved the answer has been handled too.
    // The question is the interface's own, in the interface's language; Escape declines it.
    await page.click('#td-remove');
    const question = page.getByRole('dialog');
    assert.equal(await question.locator('.app-dialog-cancel').textContent(), 'Abbrechen');
    await page.keyboard.press('Escape');
    await question.waitFor({ state: 'detached' });
    await page.selectOption('#td-status', 'PAUSED');
    await page.waitForSelector('#td-status[data-saved="PAUSED"]:not([disabled])');
    assert.equal(await page.inputValue('#td-status'), 'PAUSED');
    assert.equal(await page.locator('#title-detail').count(), 1);
    await page.click('#td-back');
    await page.click('#library-status-PAUSED');
    await waitForLibrary(page, '#library-status-PAUSED');
    await page.waitForSelector('[data-test=library-card]:has-text("Mushoku")');
    const card = page.locator('[data-test=library-card]', { hasText: 'Mushoku' });
    assert.match(await card.locator('[data-test=card-rating]').textContent(), /^5\/10/);

    await card.click();
    await page.waitForSelector('#td-remove');
    await page.click('#td-remove');
    await answerDialog(page);
    await page.waitForSelector('#library');
    await page.waitForSelector('#library-loading', { state: 'detached' });
    assert.equal(await page.locator('[data-test=library-card]', { hasText: 'Mushoku' }).count(), 0);
    // The library opens on WATCHING, where a paused entry never shows: among all titles it is gone as well.
    await page.click('#library-status-all');
    await waitForLibrary(page, '#library-status-all');
    assert.ok(await cards().count() > 0);
    assert.equal(await page.locator('[data-test=library-card]', { hasText: 'Mushoku' }).count(), 0);
  });

  test('search with an unsubmitted text and the Anime button; add and remove from a result card', async () => {
    await page.click('#nav-search');
    await page.waitForSelector('#search');
    await page.fill('#search-input', 'Mushoku');
    await page.click('#search-type-ANIME');
    await page.waitForSelector('#search-type-ANIME.selected');
    await searchFinished('Mushoku');
    const result = page.locator('[data-test=search-card]', { hasText: 'Mushoku' });
    await result.waitFor();
    const button = result.locator('[data-test=search-library-button]');
    // While its request runs the button is disabled and reads "..."; its new text comes with the answer.
    const changedFrom = (text) => page.waitForFunction((before) => {
      const shown = [...document.querySelectorAll('[data-test=search-card]')]
        .find((card) => card.textContent.includes('Mushoku'))?.querySelector('[data-test=search-library-button]');
      return shown !== undefined && shown !== null && !shown.disabled && shown.textContent !== before;
    }, text);
    const before = await button.textContent();
    await button.click();
    await changedFrom(before);
    const added = await button.textContent();
    await button.click();
    await changedFrom(added);
    assert.equal(await button.textContent(), before);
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
