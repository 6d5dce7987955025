import assert from 'node:assert/strict';
import {
  copyFileSync, existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, readlinkSync, watch, writeFileSync,
} from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { Kavrel, run, signInAs } from '../harness.mjs';

// Self-update from start to end: version A of the client, installed for a user from its release bundle the way a
// user installs it, finds version B in the service's manifest, refuses a tampered bundle, one signed with another
// key and A's own bundle behind a manifest that claims B, rolls back from a signed B whose program ends at start,
// then installs B and hands over to B. All builds trust the build folder's own test key.
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const buildDir = process.env.KAVREL_BUILD_DIR || path.join(root, 'build');
const makeBundle = path.join(root, 'scripts', 'make-bundle.sh');
const testKeys = path.join(buildDir, 'shell', 'update-test-key');
const programA = path.join(buildDir, 'shell', 'kavrel-update-current');
const programB = path.join(buildDir, 'shell', 'kavrel-update-next');
const programBroken = path.join(buildDir, 'shell', 'kavrel-update-broken');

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

// Every entry below `folder` with its kind, size, mode and modification time, by relative path.
function snapshot(folder) {
  const entries = {};
  const visit = (relative) => {
    for (const name of readdirSync(path.join(folder, relative)).sort()) {
      const entry = path.join(relative, name);
      const stats = lstatSync(path.join(folder, entry));
      entries[entry] = `${stats.isDirectory() ? 'd' : stats.isSymbolicLink() ? 'l' : 'f'} ${stats.size} `
        + `${stats.mode.toString(8)} ${stats.mtimeMs}`;
      if (stats.isDirectory()) visit(entry);
    }
  };
  visit('');
  return entries;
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

  // Resolves once the banner shows a failure that `pattern` matches; an attempt clears the last failure first.
  const updateError = async (pattern) => {
    await page.waitForFunction((source) => new RegExp(source).test(document.querySelector('#update-error')?.textContent ?? ''),
      pattern.source);
    return page.textContent('#update-error');
  };

  // A runs on: the launcher starts A, the client process answers, and its settings page names A.
  const expectARunning = async () => {
    assert.equal(await versionOf(launcher), versionA);
    assert.equal(kavrel.client.exitCode, null);
    await page.click('#nav-settings');
    await page.waitForSelector('#settings-version');
    assert.match(await page.textContent('#settings-version'), new RegExp(`${versionA.replaceAll('.', '\\.')}$`));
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
    await expectARunning();
    assert.equal(existsSync(path.join(home, '.local/share', '.kavrel.previous')), false);
  });

  test('A\'s own bundle behind a manifest that claims B is refused before anything is written', async () => {
    // Validly signed, but for A: the signature names the version it was made for, whatever the manifest says.
    const archiveA = path.join(kavrel.dir, 'release-a', `kavrel-${versionA}-linux-x86_64.tar.gz`);
    publish(archiveA);
    writeFileSync(path.join(releases, 'latest.json'), JSON.stringify({
      version: versionB,
      notes: `Kavrel ${versionB}`,
      platforms: {
        'linux-x86_64-tar': { url: path.basename(archiveA), signature: readFileSync(`${archiveA}.minisig`).toString('base64') },
      },
    }));
    const share = path.join(home, '.local/share');
    const before = snapshot(share);

    await installUpdate();
    assert.match(await updateError(/nicht für diese Version signiert/), /Das Update ist nicht für diese Version signiert/);
    assert.deepEqual(snapshot(share), before);
    await expectARunning();
  });

  test('a signed B whose program ends at start is rolled back, and A runs on', async () => {
    await bundle(programBroken, versionB, releases);
    const share = path.join(home, '.local/share');
    const before = snapshot(installDir);
    const besideBefore = readdirSync(share).sort();

    await installUpdate();
    assert.match(await updateError(/ließ sich nicht starten/),
      /Die neue Version ließ sich nicht starten; die bisherige Version läuft weiter\./);
    // A's folder is back as it was, and neither the failed B nor a backup is left beside it.
    assert.deepEqual(snapshot(installDir), before);
    assert.deepEqual(readdirSync(share).sort(), besideBefore);
    assert.equal(existsSync(path.join(share, '.kavrel.previous')), false);
    await expectARunning();
  });

  test('"Update now" installs B and the program hands over to B', async () => {
    await bundle(programB, versionB, releases);
    const linesBefore = kavrel.clientLines.length;
    await installUpdate();

    // A starts B, whose browser host comes up at a new address; once B has said it is up, A ends.
    const url = await kavrel.clientLine((line) => line.startsWith('http://127.0.0.1:'), linesBefore);
    const client = kavrel.client;
    if (client.exitCode === null) await new Promise((resolve) => client.once('exit', resolve));
    assert.equal(client.exitCode, 0);
    assert.equal(await versionOf(launcher), versionB);

    await page.goto(url);
    await page.waitForSelector('#frame');  // still signed in
    await page.click('#nav-settings');
    await page.waitForSelector('#settings-version');
    assert.match(await page.textContent('#settings-version'), new RegExp(`${versionB.replaceAll('.', '\\.')}$`));
    assert.equal(await page.$('#update-banner'), null);  // B is what the service offers
    // The old version kept beside it goes once B has confirmed its start.
    const backup = path.join(home, '.local/share', '.kavrel.previous');
    await removal(backup);
    assert.equal(existsSync(backup), false);

    // The installed B also opens its window and paints it, under a virtual display of its own.
    const painted = await run(path.join(root, 'shell', 'window_smoke_test.sh'), [launcher],
      { env: { ...process.env, HOME: home } });
    assert.match(painted, /painted/);
  });
});
