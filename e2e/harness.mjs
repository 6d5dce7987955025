// Starts what an end-to-end test needs: a real kavrel-server with demo data, the client's browser host pointed
// at it, and Debian's Chromium driven by playwright-core.
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { deflateSync } from 'node:zlib';
import { chromium } from 'playwright-core';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const buildDir = process.env.KAVREL_BUILD_DIR || path.join(root, 'build');
export const serverBinary = path.join(buildDir, 'server', 'kavrel-server');
export const clientBinary = path.join(buildDir, 'shell', 'kavrel');
export const fakesBinary = path.join(buildDir, 'server', 'kavrel-fake-catalogues');

// Runs a command to its end and returns its standard output.
export function run(command, args, options = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
    let out = '';
    let err = '';
    child.stdout.on('data', (chunk) => { out += chunk; });
    child.stderr.on('data', (chunk) => { err += chunk; });
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve(out) : reject(new Error(`${command} ${args.join(' ')}: ${code}\n${err}`))));
  });
}

// Starts a long-running process and waits for the first output line that `match` accepts.
function startProcess(command, args, options, match) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
    let errors = '';
    child.stderr.on('data', (chunk) => {
      errors += chunk;
      // KAVREL_E2E_LOG=1 shows what the service and the clients log, for finding out why a test failed.
      if (process.env.KAVREL_E2E_LOG) process.stderr.write(`[${path.basename(command)}] ${chunk}`);
    });
    const lines = readline.createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(`${command} did not start in time\n${errors}`)), 30000);
    lines.on('line', (line) => {
      const found = match(line);
      if (found) {
        clearTimeout(timer);
        resolve({ child, value: found });
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${command} ended with ${code} before starting\n${errors}`));
    });
  });
}

function stop(child) {
  if (!child || child.exitCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    child.once('exit', () => resolve());
    child.kill('SIGTERM');
    setTimeout(() => child.kill('SIGKILL'), 5000).unref();
  });
}

// Whether a process of group `group` still runs. An ended process that nobody reaps (a new version whose starter
// has ended, under an init that reaps nothing) no longer counts.
function groupRuns(group) {
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${name}/stat`, 'utf8');
    } catch {
      continue;  // ended meanwhile
    }
    const [state, , processGroup] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(processGroup) === group && state !== 'Z') return true;
  }
  return false;
}

// Ends a process started in a process group of its own, and everything else in that group: a client that updated
// itself hands over to the new version it started, which runs on in the group after the client has ended.
function stopGroup(child) {
  if (!child) return Promise.resolve();
  const signal = (name) => {
    try {
      process.kill(-child.pid, name);
    } catch {
      // the group is gone
    }
  };
  return new Promise((resolve) => {
    signal('SIGTERM');
    const started = Date.now();
    const poll = setInterval(() => {
      if (groupRuns(child.pid)) {
        if (Date.now() - started > 5000) signal('SIGKILL');
        return;
      }
      clearInterval(poll);
      resolve();
    }, 50);
  });
}

export class Kavrel {
  constructor() {
    this.dir = mkdtempSync(path.join(tmpdir(), 'kavrel-e2e-'));
    this.dataDir = path.join(this.dir, 'data');
    this.stateDir = path.join(this.dir, 'state');
    this.accounts = [];
  }

  // The service with demo data; `accounts` holds the demo accounts with their passwords.
  // With `fakes`, its import tool talks to local stand-ins for AniList, TMDB and the translator; `serverArgs` are
  // further options of `kavrel-server serve`.
  async startServer({ fakes = false, serverArgs = [] } = {}) {
    const seeded = await run(serverBinary, ['seed-demo', '--data', this.dataDir, '--json']);
    this.accounts = JSON.parse(seeded.trim().split('\n').pop());
    let importOptions = [];
    let env = process.env;
    if (fakes) {
      const started = await startProcess(fakesBinary, [], {},
        (line) => (line.startsWith('--anilist-url ') ? line.trim().split(/\s+/) : null));
      this.fakes = started.child;
      importOptions = started.value;
      env = { ...process.env, KAVREL_TMDB_API_KEY: 'fake-tmdb-key' };
    }
    const { child, value } = await startProcess(serverBinary,
      ['serve', '--data', this.dataDir, '--listen', '127.0.0.1:0', ...importOptions, ...serverArgs], { env },
      (line) => line.match(/^listening on (http:\/\/\S+)$/)?.[1]);
    this.server = child;
    this.origin = value;
  }

  account(role) {
    const found = this.accounts.find((account) => account.role === role);
    if (!found) throw new Error(`no demo account with role ${role}`);
    return found;
  }

  // The client's browser host; its refresh token lives in this run's own state folder. `binary` runs another build
  // of the client, `env` adds to its environment. Every line it prints lands in `clientLines`, also after the
  // program has replaced itself.
  async startClient({ binary = clientBinary, env: extra = {} } = {}) {
    const env = {
      ...process.env,
      KAVREL_SERVICE_ORIGIN: this.origin,
      KAVREL_TOKEN_STORE: 'file',
      XDG_STATE_HOME: this.stateDir,
      XDG_CONFIG_HOME: path.join(this.dir, 'config'),
      ...extra,
    };
    const { child, value } = await startProcess(binary, ['--serve', '--port', '0'], { env, detached: true },
      (line) => (line.startsWith('http://127.0.0.1:') ? line.trim() : null));
    this.client = child;
    this.url = value;
    this.clientLines = [value];
    this.lineWaiters = new Set();
    readline.createInterface({ input: child.stdout }).on('line', (line) => {
      this.clientLines.push(line.trim());
      for (const waiter of [...this.lineWaiters]) waiter(line.trim());
    });
  }

  // The first line the client printed, from line number `from` on, that `match` accepts: one printed already, or
  // the next one that comes. Fails when none has come within `timeoutMs`.
  clientLine(match, from = 0, timeoutMs = 30000) {
    const printed = this.clientLines.slice(from).find(match);
    if (printed !== undefined) return Promise.resolve(printed);
    return new Promise((resolve, reject) => {
      const waiter = (line) => {
        if (!match(line)) return;
        clearTimeout(timer);
        this.lineWaiters.delete(waiter);
        resolve(line);
      };
      const timer = setTimeout(() => {
        this.lineWaiters.delete(waiter);
        reject(new Error(`the client printed no such line in ${timeoutMs} ms:\n${this.clientLines.join('\n')}`));
      }, timeoutMs);
      this.lineWaiters.add(waiter);
    });
  }

  // A second client host with its own state folders, for a second user at the same time; answers its address.
  async startOtherClient() {
    const env = {
      ...process.env,
      KAVREL_SERVICE_ORIGIN: this.origin,
      KAVREL_TOKEN_STORE: 'file',
      XDG_STATE_HOME: path.join(this.dir, 'other-state'),
      XDG_CONFIG_HOME: path.join(this.dir, 'other-config'),
    };
    const { child, value } = await startProcess(clientBinary, ['--serve', '--port', '0'], { env },
      (line) => (line.startsWith('http://127.0.0.1:') ? line.trim() : null));
    this.otherClient = child;
    return value;
  }

  async stopOtherClient() {
    await stop(this.otherClient);
    this.otherClient = null;
  }

  async stopClient() {
    await stopGroup(this.client);
    this.client = null;
  }

  async openBrowser() {
    this.browser = await chromium.launch({
      executablePath: process.env.KAVREL_CHROMIUM || '/usr/bin/chromium',
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    this.page = await this.browser.newPage();
    return this.page;
  }

  async close() {
    if (this.browser) await this.browser.close();
    await stopGroup(this.client);
    await stop(this.otherClient);
    await stop(this.server);
    await stop(this.fakes);
    rmSync(this.dir, { recursive: true, force: true });
  }
}

// The service's API as `account` sees it: signs in, then sends `path` below /api/v1 with its access token.
export async function apiAs(kavrel, account, path, options = {}) {
  const login = await fetch(`${kavrel.origin}/api/v1/auth/login`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: account.email, password: account.password }),
  });
  const { accessToken } = await login.json();
  const answer = await fetch(`${kavrel.origin}/api/v1${path}`,
    { ...options, headers: { Authorization: `Bearer ${accessToken}`, ...(options.headers || {}) } });
  return { status: answer.status, body: await answer.json() };
}

// Opens the client afresh, signs out whoever is signed in, and signs in the demo account of `role`.
export async function signInAs(page, kavrel, role, url = kavrel.url) {
  await page.goto(url);
  await page.waitForSelector('#login-form, #frame');
  if (await page.$('#logout')) {
    await page.click('#logout');
    await page.waitForSelector('#login-form');
  }
  await signIn(page, kavrel.account(role));
  await page.waitForSelector('#frame');
}

// Waits until the library shows what its filter pill `pill` (a selector such as '#library-status-all') asks for:
// the pill is chosen and its list has arrived. Choosing a pill shows the loading line in the same step, so a list
// drawn with the pill chosen is the one it asked for, not the one shown before.
export async function waitForLibrary(page, pill) {
  await page.waitForFunction((selector) => document.querySelector(`${selector}.selected`) !== null
    && document.querySelector('#library-loading') === null
    && document.querySelector('#library-grid, #library-empty') !== null, pill);
}

// Answers the interface's open question: OK (after typing `text` into its field, for a prompt) or Cancel. The
// dialog is gone once the answer is on its way to the program.
export async function answerDialog(page, { accept = true, text } = {}) {
  const dialog = page.getByRole('dialog');
  if (text !== undefined) await dialog.getByRole('textbox').fill(text);
  await dialog.locator(accept ? '.app-dialog-ok' : '.app-dialog-cancel').click();
  await dialog.waitFor({ state: 'detached' });
}

// Signs in through the login form.
export async function signIn(page, account) {
  await page.fill('#login-email', account.email);
  await page.fill('#login-password', account.password);
  await page.click('#login-submit');
}

// A small valid PNG (a gradient, 16 x 24 unless told) for the image uploads.
export function pngImage(width = 16, height = 24) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc32 = (bytes) => {
    let c = 0xffffffff;
    for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;  // bit depth
  header[9] = 2;  // RGB
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let x = 0; x < width; x++) row.set([x * 16, y * 10, 128], 1 + x * 3);
    rows.push(row);
  }
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
    chunk('IDAT', deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0))]);
}
