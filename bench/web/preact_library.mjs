// The library page as a Preact component: the same markup the program sends for the same data, so that the
// benchmark compares like with like. Display rules as the program applies them, with the labels it printed.
import { h } from './preact.mjs';

const handlers = {
  selectEntry() {},
  chooseStatus() {},
  chooseType() {},
  chooseGenre() {},
  setGridSize() {},
};

function displayTitle(title, language) {
  const translations = title.translations || [];
  const candidates = [
    translations.find((t) => t.language === language),
    translations.find((t) => t.language === 'de'),
    translations[0],
  ];
  for (const candidate of candidates) {
    if (candidate && candidate.title) return candidate.title;
  }
  return title.originalTitle;
}

function countdownText(nextEpisodeAt, now) {
  const target = nextEpisodeAt ? Date.parse(nextEpisodeAt) : 0;
  const remaining = (Number.isNaN(target) ? 0 : target) - now;
  if (remaining <= 0) return '…';
  const hours = Math.floor(remaining / 3_600_000);
  if (hours < 24) return `${hours} Std.`;
  const days = Math.floor(hours / 24);
  return `${days} ${days === 1 ? 'Tag' : 'Tage'}`;
}

function firstCharacter(text) {
  const first = text.codePointAt(0);
  return first === undefined ? '' : String.fromCodePoint(first);
}

function Card({ entry, data, now }) {
  const { labels } = data;
  const title = entry.mediaTitle;
  const shown = displayTitle(title, 'en');
  const key = String(entry.id);
  const badge = data.badges[entry.status] || [entry.status, 'badge badge-zinc'];
  const cover = [
    title.coverUrl
      ? h('img', { src: data.origin + title.coverUrl, alt: shown, class: 'cover-image', 'data-test': 'cover-image',
        loading: 'lazy', decoding: 'async' })
      : h('span', { class: 'cover-letter', 'data-test': 'cover-letter' }, firstCharacter(shown)),
    h('span', { class: `${badge[1]} card-badge`, 'data-test': 'card-status' }, badge[0]),
  ];
  if (entry.isFavorite) cover.push(h('span', { class: 'card-favorite', 'data-test': 'card-favorite' }, '★'));
  const ongoing = entry.ongoingInfo;
  let typeLine = data.types[title.type] || title.type;
  if (title.releaseYear) typeLine += ` · ${title.releaseYear}`;
  const body = [
    h('p', { class: 'card-title', 'data-test': 'card-title', title: shown }, shown),
    h('p', { class: 'card-meta', 'data-test': 'card-type' }, typeLine),
  ];
  if (entry.currentSeason != null) {
    body.push(h('p', { class: 'card-meta', 'data-test': 'card-progress' },
      `${labels['libraryCard.season']} ${entry.currentSeason} · ${labels['libraryCard.episode']} ${entry.currentEpisode ?? 0}`));
  }
  if (ongoing && !(ongoing.newEpisodesForUser > 0)) {
    body.push(h('p', { class: 'card-meta accent', 'data-test': 'card-countdown' },
      labels['ongoing.nextEpisodeIn'].replace('{time}', countdownText(ongoing.nextEpisodeAt, now))));
  }
  if (entry.rating != null) {
    body.push(h('p', { class: 'card-meta accent', 'data-test': 'card-rating' }, `${entry.rating}/10 ★`));
  }
  return h('div', {
    class: 'library-card', 'data-test': 'library-card', 'data-title-id': String(title.id),
    'data-on-click': 'selectEntry', 'data-key': key, onClick: () => handlers.selectEntry(entry),
  },
  h('div', { class: 'cover-frame' }, cover),
  h('div', { class: 'card-body' }, body));
}

function FilterRow({ id, buttons, selected, handler }) {
  return h('div', { id, class: 'filter-row' }, buttons.map(([value, label]) => {
    const key = value === '' ? 'all' : value;
    return h('button', {
      key, type: 'button', id: `${id}-${key}`, class: value === selected ? 'filter-pill selected' : 'filter-pill',
      'data-test': 'filter-pill', 'data-on-click': handler, 'data-key': key, onClick: () => handlers[handler](value),
    }, label);
  }));
}

function Content({ state, data }) {
  if (!state.entries) return h('p', { id: 'library-loading', class: 'muted pulse' }, data.labels['library.loading']);
  const columns = String(state.gridSize);
  return h('div', {
    id: 'library-grid', class: 'library-grid', 'data-columns': columns,
    style: `grid-template-columns: repeat(${columns}, minmax(0, 1fr))`,
  }, state.entries.map((entry) => h(Card, { key: String(entry.id), entry, data, now: state.now })));
}

// state: { status, type, genre, gridSize, genresLoaded, entries (null while loading), now (ms since the epoch) }
export function LibraryPage({ state, data }) {
  const { labels } = data;
  const typeLine = [h(FilterRow, { id: 'library-type', buttons: data.filters.type, selected: state.type, handler: 'chooseType' })];
  if (state.genresLoaded) {
    typeLine.push(h('select', {
      id: 'library-genre', class: 'genre-select', 'data-on-change': 'chooseGenre', 'data-value': state.genre,
      value: state.genre, onChange: (event) => handlers.chooseGenre(event.target.value),
    }, [h('option', { key: 'all', value: '' }, labels['library.allGenres']),
      ...data.genres.map(([slug, label]) => h('option', { key: slug, value: slug }, label))]));
  }
  return h('div', { 'data-view': 'v1', id: 'library', class: 'page' },
    h('div', { class: 'page-heading' },
      h('h1', { id: 'library-title', class: 'page-title' }, labels['library.title']),
      h('div', { class: 'grid-size' },
        h('label', { for: 'library-grid-size' }, labels['library.gridSize']),
        h('span', { class: 'grid-size-icon small' }, '🔎'),
        h('input', {
          type: 'range', id: 'library-grid-size', min: '2', max: '8', step: '1', 'data-on-input': 'setGridSize',
          value: String(state.gridSize), onInput: (event) => handlers.setGridSize(event.target.value),
        }),
        h('span', { class: 'grid-size-icon large' }, '🔍'))),
    h('div', { class: 'filters' },
      h(FilterRow, { id: 'library-status', buttons: data.filters.status, selected: state.status, handler: 'chooseStatus' }),
      h('div', { class: 'filter-line' }, typeLine)),
    h(Content, { state, data }));
}
