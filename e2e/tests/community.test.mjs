import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { Kavrel, answerDialog, apiAs, run, serverBinary, signIn, signInAs } from '../harness.mjs';

describe('community: people, friends, groups, feed', () => {
  const kavrel = new Kavrel();
  let userPage;   // demo_user in the first client
  let otherPage;  // demo_headadmin in a second client at the same time
  let otherUrl;

  before(async () => {
    await kavrel.startServer();
    await kavrel.startClient();
    otherUrl = await kavrel.startOtherClient();
    userPage = await kavrel.openBrowser();
    otherPage = await (await kavrel.browser.newContext()).newPage();
    await signInAs(userPage, kavrel, 'USER');
    await signInAs(otherPage, kavrel, 'HEADADMIN', otherUrl);
  });
  after(() => kavrel.close());

  const api = (role, path, options) => apiAs(kavrel, kavrel.account(role), path, options);

  // A new page load; the client keeps the page it showed, so the library is chosen to start from a known place.
  async function reload(page, url) {
    await page.goto(url);
    await page.waitForSelector('#frame');
    await page.click('#nav-library');
    await page.waitForSelector('#library');
  }

  test('two users find each other, become friends, share a title in a group and the owner deletes it', async () => {
    const user = (await api('USER', '/users/me')).body;
    const other = (await api('HEADADMIN', '/users/me')).body;

    // The demo's open request is declined, so that the two start as strangers.
    await userPage.click('#nav-friends');
    await userPage.click(`#friend-decline-${other.id}`);
    await userPage.waitForSelector(`#friend-request-${other.id}`, { state: 'detached' });

    // The people finder finds the user; the profile sends the request.
    await otherPage.click('#nav-people');
    await otherPage.fill('#people-search-input', 'demo_user');
    await otherPage.click('#people-search-submit');
    await otherPage.click(`#people-row-${user.id}`);
    await otherPage.waitForSelector('#public-profile-card');
    assert.equal(await otherPage.textContent('#public-profile-handle').then((text) => text.startsWith('@demo_user')), true);
    await otherPage.click('#public-profile-add-friend');
    await otherPage.waitForSelector('#public-profile-request-sent');

    // The user's bell tells of it; the request is accepted, and the other user's bell tells of that.
    await reload(userPage, kavrel.url);
    // The demo already told of the first request: the new one is the second such notification.
    await userPage.click('#bell-button');
    await userPage.waitForFunction(() => [...document.querySelectorAll('[data-test=notification]')]
      .filter((item) => item.textContent.includes('demo_headadmin hat dir eine Freundschaftsanfrage')).length === 2);
    await userPage.click('#bell-button');
    await userPage.click('#nav-friends');
    await userPage.click(`#friend-accept-${other.id}`);
    await userPage.waitForSelector(`#friend-${other.id}`);
    await reload(otherPage, otherUrl);
    await otherPage.click('#bell-button');
    await otherPage.locator('[data-test=notification]', { hasText: 'demo_user hat deine Freundschaftsanfrage angenommen' })
      .first().waitFor();
    await otherPage.click('#bell-button');

    // A group with the friend, and a title shared into it from the catalogue page.
    await userPage.click('#nav-groups');
    await userPage.click('#groups-new');
    await userPage.fill('#groups-name', 'E2E <Runde>');
    await userPage.click('#groups-create');
    const groupRow = userPage.locator('[data-group-id]', { hasText: 'E2E <Runde>' }).first();
    await groupRow.waitFor();
    const groupId = await groupRow.getAttribute('data-group-id');
    await groupRow.click();
    await userPage.click('#group-add-friend');
    await userPage.click(`#group-candidate-${other.id}`);
    await userPage.locator(`[data-test=group-member][data-user-id="${other.id}"]`).waitFor();

    await userPage.click('#nav-search');
    await userPage.click('[data-test=search-card] >> nth=0');
    await userPage.waitForSelector('#cat-title');
    const sharedTitle = await userPage.textContent('#cat-title');
    await userPage.click('#cat-share');
    await userPage.click(`[data-test=share-group][data-group-id="${groupId}"]`);
    // No busy state: the choice is marked shared, and disabled, only once the service took the post.
    await userPage.waitForSelector(`[data-test=share-group][data-group-id="${groupId}"].shared[disabled]`);

    for (const [page, url] of [[userPage, kavrel.url], [otherPage, otherUrl]]) {
      await reload(page, url);
      await page.click('#nav-groups');
      await page.click(`#group-${groupId}`);
      await page.locator('[data-test=group-post]', { hasText: sharedTitle }).first().waitFor();
    }

    await userPage.click('#nav-groups');
    await userPage.click(`#group-${groupId}`);
    await userPage.waitForSelector('#group-delete');
    await userPage.click('#group-delete');
    await answerDialog(userPage);
    // The group's page has no row of the group either: only the list, shown again once the group is deleted, tells.
    await userPage.waitForSelector('#groups-list, #groups-empty');
    await userPage.waitForSelector(`#group-${groupId}`, { state: 'detached' });
    assert.equal((await api('HEADADMIN', `/groups/${groupId}`)).status, 404);
  });

  // A new account (its profile private), made with the command line, which reads the password from standard input.
  async function createAccount(email, username) {
    await run('sh', ['-c', `printf 'ein langes Passwort\\n' | "${serverBinary}" create-user --data "${kavrel.dataDir}" `
      + `--email ${email} --username ${username} --role USER`]);
    return { email, password: 'ein langes Passwort' };
  }

  test('the feed shows others\' contributions, thanks count once and reward the contributor', async () => {
    // A newcomer who has thanked nobody yet.
    const newcomer = await createAccount('dankbar@example.com', 'dankbar');
    await otherPage.goto(otherUrl);
    await otherPage.waitForSelector('#frame');
    await otherPage.click('#logout');
    await signIn(otherPage, newcomer);
    await otherPage.waitForSelector('#frame');
    const userPage = otherPage;
    await userPage.click('#nav-community');
    await userPage.waitForSelector('[data-test=feed-item]');
    assert.ok(await userPage.locator('[data-test=feed-anonymous]').count() > 0, 'an anonymous contribution');
    for (const anonymous of await userPage.locator('[data-test=feed-item]:has([data-test=feed-anonymous])').all())
      assert.equal(await anonymous.locator('[data-test=feed-user]').count(), 0);

    const item = userPage.locator('[data-test=feed-item]:has([data-test=feed-user])').first();
    const contributorName = await item.locator('[data-test=feed-user]').textContent();
    const contributor = kavrel.accounts.find((account) => contributorName.includes(account.username));
    assert.ok(contributor, `the contributor ${contributorName} is a demo account`);
    const xpBefore = (await apiAs(kavrel, contributor, '/users/me')).body.profile.xp;
    const countBefore = Number(await item.getAttribute('data-thanks-count'));
    const itemId = await item.getAttribute('data-item-id');

    await userPage.click(`#feed-thanks-${itemId}`);
    // No busy state: the button turns into the given thanks, disabled, with the service's count.
    await userPage.waitForSelector(`#feed-thanks-${itemId}.given[disabled]`);
    assert.equal(Number(await userPage.getAttribute(`#feed-item-${itemId}`, 'data-thanks-count')), countBefore + 1);
    assert.ok((await apiAs(kavrel, contributor, '/users/me')).body.profile.xp > xpBefore);

    // A second thanks through the service leaves the count as it is.
    const again = await apiAs(kavrel, newcomer, `/community/feed/${itemId}/thanks`, { method: 'POST' });
    assert.equal(again.status, 200);
    assert.equal(again.body.thanksCount, countBefore + 1);
  });

  test('a private profile can be neither found nor opened by id', async () => {
    const hiddenAccount = await createAccount('hidden@example.com', 'verborgen');
    await reload(userPage, kavrel.url);
    await userPage.click('#nav-people');
    await userPage.fill('#people-search-input', 'verborgen');
    await userPage.click('#people-search-submit');
    await userPage.waitForSelector('#people-empty');

    const hidden = (await apiAs(kavrel, hiddenAccount, '/users/me')).body;
    const opened = await api('USER', `/users/${hidden.id}/public`);
    const missing = await api('USER', '/users/999999999/public');
    assert.equal(opened.status, 404);
    assert.deepEqual(opened.body, missing.body);
  });
});
