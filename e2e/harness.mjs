// Starts what an end-to-end test needs: a real kavrel-server with demo data, the client's browser host pointed
// at it, and Debian's Chromium driven by playwright-core.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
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
    child.stderr.on('data', (chunk) => { errors += chunk; });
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

export class Kavrel {
  constructor() {
    this.dir = mkdtempSync(path.join(tmpdir(), 'kavrel-e2e-'));
    this.dataDir = path.join(this.dir, 'data');
    this.stateDir = path.join(this.dir, 'state');
    this.accounts = [];
  }

  // The service with demo data; `accounts` holds the demo accounts with their passwords.
  // With `fakes`, its import tool talks to local stand-ins for AniList, TMDB and the translator.
  async startServer({ fakes = false } = {}) {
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
      ['serve', '--data', this.dataDir, '--listen', '127.0.0.1:0', ...importOptions], { env },
      (line) => line.match(/^listening on (http:\/\/\S+)$/)?.[1]);
    this.server = child;
    this.origin = value;
  }

  account(role) {
    const found = this.accounts.find((account) => account.role === role);
    if (!found) throw new Error(`no demo account with role ${role}`);
    return found;
  }

  // The client's browser host; its refresh token lives in this run's own state folder.
  async startClient() {
    const env = {
      ...process.env,
      KAVREL_SERVICE_ORIGIN: this.origin,
      KAVREL_TOKEN_STORE: 'file',
      XDG_STATE_HOME: this.stateDir,
      XDG_CONFIG_HOME: path.join(this.dir, 'config'),
    };
    const { child, value } = await startProcess(clientBinary, ['--serve', '--port', '0'], { env },
      (line) => (line.startsWith('http://127.0.0.1:') ? line.trim() : null));
    this.client = child;
    this.url = value;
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

  async stopClient() {
    await stop(this.client);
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
    await stop(this.client);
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

// Signs in through the login form.
export async function signIn(page, account) {
  await page.fill('#login-email', account.email);
  await page.fill('#login-password', account.password);
  await page.click('#login-submit');
}
