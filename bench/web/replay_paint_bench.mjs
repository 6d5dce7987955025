// From change to paint in Debian's Chromium for a page whose batches a render bench printed (for example
// bench/review_render_bench): per step, replays the batches before it, then times the step's batches from
// receipt to the next painted frame. Adds the C++ times of the bench for the total.
//
//   node replay_paint_bench.mjs [--build DIR] [--bench review_render_bench] [--repeat N]
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');

function option(name, fallback) {
  const index = process.argv.indexOf(name);
  return index > 0 && index + 1 < process.argv.length ? process.argv[index + 1] : fallback;
}
const buildDir = path.resolve(option('--build', process.env.KAVREL_BUILD_DIR || path.join(root, 'build')));
const benchName = option('--bench', 'review_render_bench');
const repeat = Number(option('--repeat', '10'));

function run(command, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    const chunks = [];
    child.stdout.on('data', (chunk) => chunks.push(chunk));
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve(Buffer.concat(chunks).toString('utf8'))
      : reject(new Error(`${command} ended with ${code}`))));
  });
}

const pixel = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEAwS2OUAAAAABJRU5ErkJggg==', 'base64');
const pageScript = `
const app = document.getElementById('app');
function painted() {
  return new Promise((resolve) => requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  }));
}
window.bench = {
  async measure(step, times) {
    const results = [];
    for (let run = 0; run < times; run++) {
      app.textContent = '';
      for (const message of step.setup) window.kavrel.receive(message);
      await painted();
      const start = performance.now();
      for (const message of step.measured) window.kavrel.receive(message);
      await painted();
      results.push(performance.now() - start);
    }
    results.sort((a, b) => a - b);
    return { median: results[Math.floor(results.length / 2)], nodes: app.querySelectorAll('*').length };
  },
};`;
const files = {
  '/': ['text/html', `<!doctype html><html lang="de"><head><meta charset="utf-8"><link rel="stylesheet" href="style.css">
</head><body><div id="app"></div><script src="runtime.js"></script><script src="page.js"></script></body></html>`],
  '/style.css': ['text/css', readFileSync(path.join(root, 'ui/web/style.css'))],
  '/runtime.js': ['text/javascript', readFileSync(path.join(root, 'ui/web/runtime.js'))],
  '/page.js': ['text/javascript', pageScript],
};

const program = JSON.parse(await run(path.join(buildDir, 'bench', benchName), ['--repeat', String(repeat)]));
const browser = await chromium.launch({
  executablePath: process.env.KAVREL_CHROMIUM || '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--no-first-run', '--disable-background-networking',
    '--disable-gpu-vsync', '--disable-frame-rate-limit', '--host-resolver-rules=MAP * ~NOTFOUND'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.route('http://bench.test/**', (route) => {
    const file = files[new URL(route.request().url()).pathname];
    return file ? route.fulfill({ contentType: file[0], body: file[1] }) : route.fulfill({ status: 404 });
  });
  await page.route(`${program.origin}/**`, (route) => route.fulfill({ contentType: 'image/png', body: pixel }));
  await page.goto('http://bench.test/');
  await page.waitForFunction(() => window.bench !== undefined && window.kavrel !== undefined);
  const rows = [];
  for (const name of program.order || Object.keys(program.steps)) {
    const step = program.steps[name];
    const chromium = await page.evaluate(([s, times]) => window.bench.measure(s, times), [step, repeat]);
    const round = (value) => Number(value.toFixed(2));
    rows.push({
      step: name,
      'C++ program': round(step.cpp.programMs),
      'batch KiB': round(step.bytes / 1024),
      'ops→paint': round(chromium.median),
      total: round(step.cpp.programMs + chromium.median),
      'DOM elements': chromium.nodes,
    });
  }
  console.log(`${program.name}, medians of ${repeat} runs, milliseconds; Chromium ${browser.version()}`);
  console.log('total = C++ (answer parsed, rendered, diffed, encoded) + page runtime applying the batches until painted.');
  console.table(rows);
} finally {
  await browser.close();
}
