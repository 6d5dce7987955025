// The page side of library_paint_bench.mjs: replays the program's batches through the page runtime into #app,
// renders the Preact component into #preact, and times each from the change to the next painted frame.
import { h, render } from './preact.mjs';
import { LibraryPage } from './preact_library.mjs';

const kavrelRoot = document.getElementById('app');
const preactRoot = document.getElementById('preact');
let data;

// Resolves once the frame after the current task has been painted.
function painted() {
  return new Promise((resolve) => {
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve();
      channel.port2.postMessage(0);
    });
  });
}

async function timed(work) {
  const start = performance.now();
  work();
  await painted();
  return performance.now() - start;
}

// Per step: the Preact states before it, and the ones it goes through.
function preactSteps() {
  const loading = { status: 'WATCHING', type: '', genre: '', gridSize: 5, genresLoaded: true, entries: null, now: 0 };
  const shown = { ...loading, entries: data.watching };
  const later = { ...shown, now: 3_600_000 };
  return {
    first: { setup: [loading], measured: [shown] },
    unchanged: { setup: [shown], measured: [{ ...shown }] },
    oneCard: { setup: [shown], measured: [later] },
    filter: { setup: [later], measured: [{ ...later, status: 'PLANNED', entries: null },
      { ...later, status: 'PLANNED', entries: data.planned }] },
  };
}

function show(which) {
  kavrelRoot.style.display = which === 'kavrel' ? '' : 'none';
  preactRoot.style.display = which === 'preact' ? '' : 'none';
}

async function kavrel(step) {
  show('kavrel');
  render(null, preactRoot);
  kavrelRoot.textContent = '';
  for (const message of data.steps[step].setup) window.kavrel.receive(message);
  await painted();
  let total = 0;
  if (data.steps[step].measured.length === 0) total += await timed(() => {});
  for (const message of data.steps[step].measured) total += await timed(() => window.kavrel.receive(message));
  return total;
}

async function preact(step) {
  show('preact');
  kavrelRoot.textContent = '';
  render(null, preactRoot);
  const states = preactSteps()[step];
  for (const state of states.setup) render(h(LibraryPage, { state, data }), preactRoot);
  await painted();
  let total = 0;
  for (const state of states.measured) total += await timed(() => render(h(LibraryPage, { state, data }), preactRoot));
  return total;
}

// Attributes in a fixed order, the style as the browser reads it, and the live state of controls (which markup
// only sets initially).
function canonical(node) {
  if (!node) return '<none>';
  if (node.nodeType === Node.TEXT_NODE) return JSON.stringify(node.data);
  const attributes = [...node.attributes].map((a) => `${a.name}=${a.value}`)
    .filter((a) => !/^(value|checked|style)=/.test(a)).sort();
  let state = node.style.cssText ? `style:${node.style.cssText}` : '';
  if (node.tagName === 'INPUT') state += `value:${node.value} checked:${node.checked}`;
  if (node.tagName === 'SELECT' || node.tagName === 'OPTION') state += `value:${node.value}`;
  return `<${node.tagName} ${attributes.join(' ')} ${state}>${[...node.childNodes].map(canonical).join('')}</${node.tagName}>`;
}

// A copy of a library page with only its first `count` cards and without the marker that draws more.
function withCards(page, count) {
  if (!page) return page;
  const copy = page.cloneNode(true);
  copy.querySelector('.library-more')?.remove();
  const grid = copy.querySelector('.library-grid');
  while (grid && grid.children.length > count) grid.lastElementChild.remove();
  return copy;
}

function firstDifference(left, right) {
  let index = 0;
  while (index < left.length && left[index] === right[index]) index += 1;
  const from = Math.max(0, index - 80);
  return [left.slice(from, index + 120), right.slice(from, index + 120)];
}

// Resolves once every card that is on the screen has its cover decoded and the frame after that is painted.
async function screenfulShown(container) {
  const waits = [];
  for (const card of container.querySelectorAll('.library-card')) {
    const top = card.getBoundingClientRect().top;
    if (top >= window.innerHeight) break;
    const image = card.querySelector('img');
    if (image) waits.push(image.decode().catch(() => {}));
  }
  await Promise.all(waits);
  await painted();
}

// The first screenful of the library as a page with only the cards that fit on the screen: what no renderer of
// the whole list can beat. Taken from the Kavrel page after its first display.
let floorHtml = '';

function makeFloor() {
  const cards = [...kavrelRoot.querySelectorAll('.library-card')];
  const shown = cards.filter((card) => card.getBoundingClientRect().top < window.innerHeight).length;
  floorHtml = withCards(kavrelRoot.firstElementChild, shown).outerHTML;
  return shown;
}

async function kavrelScreenful() {
  show('kavrel');
  render(null, preactRoot);
  kavrelRoot.textContent = '';
  for (const message of data.steps.first.setup) window.kavrel.receive(message);
  await painted();
  const start = performance.now();
  for (const message of data.steps.first.measured) window.kavrel.receive(message);
  await screenfulShown(kavrelRoot);
  return performance.now() - start;
}

async function preactScreenful() {
  show('preact');
  kavrelRoot.textContent = '';
  render(null, preactRoot);
  const states = preactSteps().first;
  for (const state of states.setup) render(h(LibraryPage, { state, data }), preactRoot);
  await painted();
  const start = performance.now();
  for (const state of states.measured) render(h(LibraryPage, { state, data }), preactRoot);
  await screenfulShown(preactRoot);
  return performance.now() - start;
}

async function floorScreenful() {
  show('kavrel');
  render(null, preactRoot);
  kavrelRoot.textContent = '';
  await painted();
  const start = performance.now();
  kavrelRoot.innerHTML = floorHtml;
  await screenfulShown(kavrelRoot);
  return performance.now() - start;
}

window.bench = {
  load(program) {
    data = program;
  },

  // Kavrel draws the cards near the screen (and more as the page scrolls towards them), Preact all of them: the
  // cards Kavrel drew must equal Preact's first ones, and everything around them must be the same.
  async compare() {
    const mismatches = [];
    for (const step of Object.keys(data.steps)) {
      await kavrel(step);
      const drawn = kavrelRoot.querySelectorAll('.library-card').length;
      const ours = canonical(withCards(kavrelRoot.firstElementChild, drawn));
      await preact(step);
      const theirs = canonical(withCards(preactRoot.firstElementChild, drawn));
      if (ours !== theirs) {
        const [kavrelPart, preactPart] = firstDifference(ours, theirs);
        mismatches.push({ step, kavrel: kavrelPart, preact: preactPart });
      }
    }
    return mismatches;
  },

  // From the answer to the first screenful painted with its covers: Kavrel, Preact, and the floor page.
  async screenful(times) {
    await kavrelScreenful();
    const drawn = kavrelRoot.querySelectorAll('.library-card').length;
    const cards = makeFloor();
    const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
    const kavrelTimes = [];
    const preactTimes = [];
    const floorTimes = [];
    for (let run = 0; run < times; run += 1) {
      floorTimes.push(await floorScreenful());
      kavrelTimes.push(await kavrelScreenful());
      preactTimes.push(await preactScreenful());
    }
    return { cards, drawn, kavrel: median(kavrelTimes), preact: median(preactTimes), floor: median(floorTimes) };
  },

  async measure(step, times) {
    const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
    const kavrelTimes = [];
    const preactTimes = [];
    for (let run = 0; run < times; run += 1) {
      kavrelTimes.push(await kavrel(step));
      preactTimes.push(await preact(step));
    }
    return { kavrel: median(kavrelTimes), preact: median(preactTimes) };
  },
};
