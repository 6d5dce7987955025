import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readlinkSync, watch, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Kavrel, run, signInAs } from '../harness.mjs';

// Self-update from start to end: version A of the client, installed for a user from its release bundle the way a
// user installs it, finds version B in the service's manifest, refuses a tampered bundle and one signed with
// another key, then installs B and starts again as B. Both builds trust the build folder's own test key.
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const buildDir = process.env.KAVREL_BUILD_DIR || path.join(root, 'build');
const makeBundle = path.join(root, 'scripts', 'make-bundle.sh');
const testKeys = path.join(buildDir, 'shell', 'update-test-key');
const programA = path.join(buildDir, 'shell', 'kavrel-update-current');
const programB = path.join(buildDir, 'shell', 'kavrel-update-next');

async function versionOf(program) {
  return (await run(program, ['--version'])).trim().replace(/^kavrel /, '');
}

// Resolves once `file` is gone, told by the file system when its folder changes; fails when it is still there
// after `timeoutMs`.
function removal(file, timeoutMs = 30000) {
  return new Promise((resolve, reject) => {
    const watcher = watch(path.dirname(file));
    const timer = setTimeout(() => {
      watcher.close();
      reject(new Error(`${file} is still there`));
    }, timeoutMs);
    const check = () => {
      if (existsSync(file)) return;
      clearTimeout(timer);
      watcher.close();
      resolve();
    };
    watcher.on('change', check);
    check();
  });
}

async function bundle(program, version, out, secretKey = path.join(testKeys, 'release.key')) {
  await run(makeBundle, ['--program', program, '--version', version, '--secret-key', secretKey, '--out', out,
    '--notes', `Kavrel ${version}`]);
  return path.join(out, `kavrel-${version}-linux-x86_64.tar.gz`);
}

describe('self-update of a user install', () => {
  const kavrel = new Kavrel();
  const home = path.join(kavrel.dir, 'home');
  const installDir = path.join(home, '.local', 'share', 'kavrel');
  const launcher = path.join(home, '.local', 'bin', 'kavrel');
  let versionA;
  let versionB;
  let releases;
  let page;

  // Publishes a bundle and its signature under the names the manifest gives.
  const publish = (archive, signatureOf = archive) => {
    copyFileSync(archive, path.join(releases, path.basename(archive)));
    copyFileSync(`${signatureOf}.minisig`, path.join(releases, `${path.basename(archive)}.minisig`));
  };

  const installUpdate = async () => {
    await page.waitForSelector('#update-now:not([disabled])');
    await page.click('#update-now');
  };

  before(async () => {
    versionA = await versionOf(programA);
    versionB = await versionOf(programB);
    await kavrel.startServer();
    releases = path.join(kavrel.dataDir, 'releases');

    // Version A as a user installs it: the bundle unpacked somewhere, its install.sh run.
    const unpacked = path.join(kavrel.dir, 'download');
    mkdirSync(unpacked, { recursive: true });
    mkdirSync(home, { recursive: true });
    const archiveA = await bundle(programA, versionA, path.join(kavrel.dir, 'release-a'));
    await run('tar', ['-xzf', archiveA, '-C', unpacked]);
    const env = { ...process.env, HOME: home };
    delete env.XDG_DATA_HOME;
    await run(path.join(unpacked, 'kavrel', 'install.sh'), [], { env });
    assert.equal(readlinkSync(launcher), path.join(installDir, 'kavrel'));
    assert.match(readFileSync(path.join(home, '.local/share/applications/kavrel.desktop'), 'utf8'),
      new RegExp(`^Exec="${installDir}/kavrel"$`, 'm'));
    await run('desktop-file-validate', [path.join(home, '.local/share/applications/kavrel.desktop')]);

    // The service offers B.
    await bundle(programB, versionB, releases);

    await kavrel.startClient({ binary: launcher, env: { HOME: home } });
    page = await kavrel.openBrowser();
    await signInAs(page, kavrel, 'USER');
  });

  after(async () => {
    await kavrel.close();
  });

  test('the banner offers the newer version to the installed one', async () => {
    assert.notEqual(versionA, versionB);
    assert.equal(await versionOf(launcher), versionA);
    await page.waitForSelector('#update-banner');
    assert.match(await page.textContent('#update-text'), new RegExp(`${versionB.replaceAll('.', '\\.')} – Kavrel ${versionB}`));
    assert.ok(await page.$('#update-now'));
  });

  test('a tampered bundle and one signed with another key are refused, and A keeps running', async () => {
    const archiveB = path.join(releases, `kavrel-${versionB}-linux-x86_64.tar.gz`);
    const good = readFileSync(archiveB);

    const tampered = Buffer.from(good);
    tampered[Math.floor(tampered.length / 2)] ^= 0x01;
    writeFileSync(archiveB, tampered);
    await installUpdate();
    await page.waitForSelector('#update-error');
    assert.match(await page.textContent('#update-error'), /Die Signatur passt nicht zur Datei/);

    const otherKeys = path.join(kavrel.dir, 'other-key');
    mkdirSync(otherKeys);
    await run('minisign', ['-G', '-W', '-p', path.join(otherKeys, 'other.pub'), '-s', path.join(otherKeys, 'other.key')]);
    writeFileSync(archiveB, good);
    const foreign = await bundle(programB, versionB, path.join(kavrel.dir, 'release-foreign'), path.join(otherKeys, 'other.key'));
    publish(foreign);
    // The manifest must name the foreign signature: publish the foreign release's manifest too.
    copyFileSync(path.join(kavrel.dir, 'release-foreign', 'latest.json'), path.join(releases, 'latest.json'));
    await installUpdate();
    await page.waitForFunction(() => /anderen Schlüssel/.test(document.querySelector('#update-error')?.textContent ?? ''));

    // Nothing was installed: A runs on, answers, and its folder holds A.
    assert.equal(await versionOf(launcher), versionA);
    assert.equal(kavrel.client.exitCode, null);
    await page.click('#nav-settings');
    await page.waitForSelector('#settings-version');
    assert.match(await page.textContent('#settings-version'), new RegExp(`${versionA.replaceAll('.', '\\.')}$`));
    assert.equal(existsSync(path.join(home, '.local/share', '.kavrel.previous')), false);
  });

  test('"Update now" installs B and the program comes back as B', async () => {
    await bundle(programB, versionB, releases);
    const linesBefore = kavrel.clientLines.length;
    await installUpdate();

    // The program replaces itself and its browser host comes up again at a new address.
    const url = await kavrel.clientLine((line) => line.startsWith('http://127.0.0.1:'), linesBefore);
    assert.equal(await versionOf(launcher), versionB);

    await page.goto(url);
    await page.waitForSelector('#frame');  // still signed in
    await page.click('#nav-settings');
    await page.waitForSelector('#settings-version');
    assert.match(await page.textContent('#settings-version'), new RegExp(`${versionB.replaceAll('.', '\\.')}$`));
    assert.equal(await page.$('#update-banner'), null);  // B is what the service offers
    // The new start clears away the old version kept beside it, on a thread of its own.
    const backup = path.join(home, '.local/share', '.kavrel.previous');
    await removal(backup);
    assert.equal(existsSync(backup), false);

    // The installed B also opens its window and paints it, under a virtual display of its own.
    const painted = await run(path.join(root, 'shell', 'window_smoke_test.sh'), [launcher],
      { env: { ...process.env, HOME: home } });
    assert.match(painted, /painted/);
  });
});
