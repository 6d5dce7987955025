// The library page with 2,000 cards, from change to paint, in Debian's Chromium:
//   Kavrel  C++ render + diff + encoding (bench/library_render_bench), then the page runtime applying the batches
//   Preact  a component with the same markup for the same data, rendering and committing in the page
// for four steps: first display, nothing changed, one card changed, a filter that replaces the list. Prints the
// medians and the ratios Kavrel / Preact. Before timing, checks that both end every step with the same DOM.
// Then the first screenful: from the answer until the cards on the screen are painted with their covers, beside a
// page that holds only those cards (the floor no renderer can beat). Kavrel draws the cards near the screen and
// more as the page scrolls (the end-to-end tests scroll through a long library); Preact draws all of them.
//
//   node library_paint_bench.mjs [--build DIR] [--entries N] [--repeat N]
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
const entries = option('--entries', '2000');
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

// A 1 × 1 PNG for every cover address.
const pixel = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEAwS2OUAAAAABJRU5ErkJggg==', 'base64');

const files = {
  '/': ['text/html', `<!doctype html><html lang="en"><head><meta charset="utf-8"><link rel="stylesheet" href="style.css">
</head><body><div id="app"></div><div id="preact"></div><script src="runtime.js"></script>
<script type="module" src="page.mjs"></script></body></html>`],
  '/style.css': ['text/css', readFileSync(path.join(root, 'ui/web/style.css'))],
  '/runtime.js': ['text/javascript', readFileSync(path.join(root, 'ui/web/runtime.js'))],
  '/preact.mjs': ['text/javascript', readFileSync(path.join(here, 'node_modules/preact/dist/preact.mjs'))],
  '/preact_library.mjs': ['text/javascript', readFileSync(path.join(here, 'preact_library.mjs'))],
  '/page.mjs': ['text/javascript', readFileSync(path.join(here, 'library_paint_page.mjs'))],
};

const program = JSON.parse(await run(path.join(buildDir, 'bench/library_render_bench'),
  ['--entries', entries, '--repeat', String(repeat)]));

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
  await page.route('http://service.test/**', (route) => route.fulfill({ contentType: 'image/png', body: pixel }));
  await page.goto('http://bench.test/');
  await page.waitForFunction(() => window.bench !== undefined);
  await page.evaluate((data) => window.bench.load(data), program);

  const mismatches = await page.evaluate(() => window.bench.compare());
  if (mismatches.length) {
    for (const mismatch of mismatches) {
      console.error(`${mismatch.step}: the two pages differ\n  Kavrel: ${mismatch.kavrel}\n  Preact: ${mismatch.preact}`);
    }
    process.exitCode = 1;
  } else {
    const steps = ['first', 'unchanged', 'oneCard', 'filter'];
    const names = { first: 'first display', unchanged: 'nothing changed', oneCard: 'one card changed', filter: 'filter replaces list' };
    const rows = [];
    for (const step of steps) {
      const chromiumTimes = await page.evaluate(([name, times]) => window.bench.measure(name, times), [step, repeat]);
      const cpp = program.steps[step].cpp;
      const kavrelOps = chromiumTimes.kavrel;
      const kavrelTotal = cpp.renderDiffMs + cpp.encodeMs + kavrelOps;
      rows.push({
        step: names[step],
        'C++ render+diff': cpp.renderDiffMs,
        'C++ encode': cpp.encodeMs,
        'batch KiB': program.steps[step].bytes / 1024,
        'Kavrel ops→paint': kavrelOps,
        'Kavrel total': kavrelTotal,
        'Preact render→paint': chromiumTimes.preact,
        'ratio ops': kavrelOps / chromiumTimes.preact,
        'ratio total': kavrelTotal / chromiumTimes.preact,
      });
    }
    const screen = await page.evaluate((times) => window.bench.screenful(times), repeat);
    const firstCpp = program.steps.first.cpp;
    const kavrelScreen = firstCpp.renderDiffMs + firstCpp.encodeMs + screen.kavrel;
    const round = (value) => Number(value.toFixed(2));

    const version = browser.version();
    console.log(`Library page, ${program.entries} cards, medians of ${repeat} runs, milliseconds; Chromium ${version}`);
    console.log('Kavrel total = C++ render+diff + encode + ops→paint (the answer\'s parsing and the bridge excluded).');
    console.table(rows.map((row) => Object.fromEntries(Object.entries(row).map(([key, value]) =>
      [key, typeof value === 'number' ? round(value) : value]))));
    console.log(`Kavrel draws the first ${screen.drawn} cards and more as the end of the drawn ones nears the screen;`
      + ' Preact draws all of them.');
    console.log(`First screenful: from the answer until the ${screen.cards} cards on the screen are painted with their`
      + ` covers, beside a page holding only those ${screen.cards} cards (the floor).`);
    console.table([{
      step: `first screenful of ${program.entries}`,
      'Kavrel total': round(kavrelScreen),
      'Preact render→paint': round(screen.preact),
      'floor page': round(screen.floor),
      'Kavrel / floor': round(kavrelScreen / screen.floor),
      'Preact / floor': round(screen.preact / screen.floor),
    }]);

  }
} finally {
  await browser.close();
}
