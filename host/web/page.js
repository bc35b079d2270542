// SPDX-License-Identifier: MIT
// fxhost's web view: the whole state once ("page"), then what changed at
// each refresh ("update") over Server-Sent Events. The trend starts from
// fxhost's own history, so a reload keeps it. While the page hears nothing
// from fxhost, nothing it shows is current. Tabs of one fxhost share one
// stream (see "Sharing" below).
'use strict';

const kColours = ['#1f77b4', '#d62728', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b', '#e377c2',
  '#17becf', '#bcbd22', '#7f7f7f', '#393b79', '#ad494a'];
const kSpanMs = 600000;
const kFramesKept = 200;
const kTicksKey = 'fxhost.trend';
const kDefaultSeries = 4;

const view = {
  rows: [],        // as the live table shows them
  series: [],      // row index of each trend series
  seriesBits: [],  // per series, the bits it packs: 0 for a word value
  ticked: [],      // series indexes drawn
  times: [],       // trend sample times, epoch ms
  values: [],      // per series, one value (or null) per time
  stats: {},
  frames: [],
  chart: null,
  t: 0,            // fxhost's time of the last update, epoch ms
  tLocal: 0,       // the page's clock when it came: ages count on from there
  heardAt: 0,      // the page's clock at the last event of any kind
  heartbeatMs: 2000,
  lost: false,     // the push stream failed or fell silent
  started: false,  // a whole page came
  title: '',
  writes: false,
  tokenNeeded: false,
  // A write fxhost never answers (stopped, a connection that hangs) gives
  // up after this; fxhost itself gives up on the controller sooner.
  writeWaitMs: 12000,
  events: null,    // the push stream, while this tab has one
};

function $(id) { return document.getElementById(id); }

function cell(tr, text, cls) {
  const td = document.createElement('td');
  td.textContent = text;
  if (cls) td.className = cls;
  tr.appendChild(td);
  return td;
}

function colourOf(s) { return kColours[s % kColours.length]; }

function numberOf(row) {
  if (row.state !== 'ok') return null;
  const v = Number(row.value);
  return Number.isFinite(v) ? v : null;
}

// fxhost's clock now, as far as the page can tell.
function hostNow() { return view.t + (Date.now() - view.tLocal); }

function stateOf(row) { return view.lost ? 'not-current' : row.state; }

function stateWords(state) { return state === 'not-current' ? 'not current' : state; }

function ageText(row) {
  if (row.readAt === null || row.readAt === undefined || !view.t) return '-';
  const s = Math.max(0, hostNow() - row.readAt) / 1000;
  if (s < 10) return `${s.toFixed(1)} s`;
  if (s < 60) return `${Math.floor(s)} s`;
  if (s < 3600) return `${Math.floor(s / 60)} min`;
  return `${(s / 3600).toFixed(1)} h`;
}

function buildTable() {
  const body = document.querySelector('#values tbody');
  body.replaceChildren();
  const seriesOfRow = new Map(view.series.map((r, s) => [r, s]));
  view.rows.forEach((row, i) => {
    const tr = document.createElement('tr');
    tr.dataset.name = row.name;
    const tick = cell(tr, '');
    if (seriesOfRow.has(i)) {
      const s = seriesOfRow.get(i);
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.checked = view.ticked.includes(s);
      box.title = 'show in the trend';
      box.addEventListener('change', () => tick_(s, box.checked));
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = colourOf(s);
      tick.append(box, swatch);
    }
    cell(tr, row.name, 'name');
    cell(tr, '', 'value');
    cell(tr, '', 'hex');
    cell(tr, '', 'bits');
    cell(tr, '', 'state');
    cell(tr, '', 'age');
    cell(tr, row.description, 'description');
    body.appendChild(tr);
    showRow(i);
  });
  applyFilter();
}

function matches(row, words) {
  return !words || `${row.name} ${row.description}`.toLowerCase().includes(words);
}

// Only the rows whose name or description holds the filter's text.
function applyFilter() {
  const words = $('filter').value.trim().toLowerCase();
  const trs = document.querySelector('#values tbody').children;
  let shown = 0;
  view.rows.forEach((row, i) => {
    if (!trs[i]) return;
    trs[i].hidden = !matches(row, words);
    if (!trs[i].hidden) shown++;
  });
  $('shown').textContent = words ? `${shown} of ${view.rows.length}` : '';
}

function showRow(i) {
  const row = view.rows[i];
  const tr = document.querySelector('#values tbody').children[i];
  if (!tr) return;
  const state = stateOf(row);
  tr.className = state;
  tr.querySelector('.value').textContent = row.value;
  tr.querySelector('.hex').textContent = row.hex;
  tr.querySelector('.bits').textContent = row.bits;
  tr.querySelector('.state').textContent = stateWords(state);
  tr.querySelector('.age').textContent = ageText(row);
}

function showAges() {
  const body = document.querySelector('#values tbody');
  view.rows.forEach((row, i) => {
    const td = body.children[i] && body.children[i].querySelector('.age');
    const text = ageText(row);
    if (td && td.textContent !== text) td.textContent = text;
  });
}

const kFxhostLink = {
  connecting: ['connecting', 'waiting'],
  live: ['live', 'good'],
  quiet: ['live (no new values)', 'stale'],
  lost: ['lost (reconnecting…)', 'bad'],
};
const kControllerLink = {
  connected: 'good', retrying: 'stale', lost: 'bad',
};

// Both links in words and colour: the page's to fxhost, fxhost's to the
// controller (unknown while the first is lost).
function showLinks(fxhost) {
  const [words, colour] = kFxhostLink[fxhost];
  $('link-state').textContent = words;
  $('link-state').className = colour;
  const link = view.lost || fxhost === 'connecting' ? 'unknown' : (view.stats.link || 'unknown');
  $('controller-state').textContent = link;
  $('controller-state').className = kControllerLink[link] || 'waiting';
}

function markLost() {
  const was = view.lost;
  view.lost = true;
  showLinks('lost');
  if (!was) view.rows.forEach((row, i) => showRow(i));
}

function tick_(s, on) {
  view.ticked = view.ticked.filter((t) => t !== s);
  if (on) view.ticked.push(s);
  view.ticked.sort((a, b) => a - b);
  try { localStorage.setItem(kTicksKey, JSON.stringify(view.ticked)); } catch (e) { /* private mode */ }
  buildChart();
}

// Word values share the left axis; bits step on axes of their own on the
// right, one for single bits and one for packed runs, so that neither
// squashes the other.
function axisOf(s) {
  const bits = view.seriesBits[s] || 0;
  return bits === 0 ? 'y' : bits === 1 ? 'bit' : 'bits';
}

function datasetOf(s) {
  return {
    label: view.rows[view.series[s]].name,
    data: view.times.map((t, k) => ({ x: t, y: view.values[s][k] })),
    borderColor: colourOf(s),
    backgroundColor: colourOf(s),
    borderWidth: 1.5,
    pointRadius: 0,
    spanGaps: false,
    yAxisID: axisOf(s),
    stepped: axisOf(s) !== 'y',
  };
}

// The series a first visit shows: word values, as bits packed into a
// number make a meaningless curve.
function defaultTicks() {
  const words = view.series.map((r, s) => s).filter((s) => axisOf(s) === 'y');
  return (words.length ? words : view.series.map((r, s) => s)).slice(0, kDefaultSeries);
}

function axisRange() {
  const last = view.times.length ? view.times[view.times.length - 1] : Date.now();
  // The axis grows with the run until it spans ten minutes.
  const first = view.times.length ? view.times[0] : last - 1000;
  return { min: Math.max(first, last - kSpanMs), max: Math.max(last, first + 1000) };
}

function buildChart() {
  const datasets = view.ticked.map(datasetOf);
  if (view.chart) {
    view.chart.data.datasets = datasets;
    Object.assign(view.chart.options.scales.x, axisRange());
    view.chart.update('none');
    return;
  }
  view.chart = new Chart($('trend'), {
    type: 'line',
    data: { datasets },
    options: {
      animation: false,
      maintainAspectRatio: false,
      normalized: true,
      interaction: { mode: 'nearest', intersect: false },
      scales: {
        x: Object.assign({
          type: 'linear',
          ticks: { callback: (v) => new Date(v).toLocaleTimeString(), maxTicksLimit: 8 },
        }, axisRange()),
        y: { position: 'left', display: 'auto', beginAtZero: false },
        bit: {
          position: 'right', display: 'auto', min: -0.2, max: 1.2,
          afterBuildTicks: (axis) => { axis.ticks = [{ value: 0 }, { value: 1 }]; },
          grid: { drawOnChartArea: false },
        },
        bits: {
          position: 'right', display: 'auto', beginAtZero: true,
          title: { display: true, text: 'bits' }, grid: { drawOnChartArea: false },
        },
      },
      plugins: { legend: { position: 'bottom' } },
    },
  });
}

function addSample(t) {
  view.times.push(t);
  view.series.forEach((r, s) => view.values[s].push(numberOf(view.rows[r])));
  let drop = 0;
  while (drop < view.times.length && view.times[drop] < t - kSpanMs) drop++;
  if (drop) {
    view.times.splice(0, drop);
    view.values.forEach((v) => v.splice(0, drop));
  }
  if (view.chart) {
    view.chart.data.datasets.forEach((d, k) => {
      const s = view.ticked[k];
      d.data.push({ x: t, y: view.values[s][view.values[s].length - 1] });
      if (drop) d.data.splice(0, drop);
    });
    Object.assign(view.chart.options.scales.x, axisRange());
    view.chart.update('none');
  }
  $('trend-points').textContent = `${view.times.length} points`;
}

function fixed(v, digits) { return v === undefined ? '-' : Number(v).toFixed(digits); }

// Milliseconds with the digits that tell short turnarounds apart.
function ms(v) { return v === undefined ? '-' : fixed(v, v < 1 ? 3 : v < 10 ? 2 : 1); }

function showStats() {
  const s = view.stats;
  const t = s.turnaroundMs || {};
  const lines = [
    ['rate', s.baud ? `${s.baud} baud` : '-'],
    ['requests/s', fixed(s.requestsPerSecond, 1)],
    ['requests', s.requests], ['replies', s.replies], ['retries', s.retries],
    ['give-ups', s.giveUps], ['no reply', s.noReply], ['bad frame', s.badFrame],
    ['NAK', s.nak], ['wrong length', s.wrongLength],
    ['pass', s.passMs === undefined ? '-' : `${fixed(s.passMs, 1)} ms`],
    ['turnaround min / median / p99 / max',
      t.min === undefined ? '-'
        : `${ms(t.min)} / ${ms(t.median)} / ${ms(t.p99)} / ${ms(t.max)} ms`],
  ];
  const body = document.querySelector('#link tbody');
  body.replaceChildren();
  for (const [name, value] of lines) {
    const tr = document.createElement('tr');
    tr.dataset.name = name;
    cell(tr, name);
    cell(tr, value === undefined ? '-' : String(value), 'value');
    body.appendChild(tr);
  }
  const bins = s.turnaroundHistogram || [];
  const most = Math.max(1, ...bins.map((b) => b.count));
  const hist = document.querySelector('#histogram tbody');
  hist.replaceChildren();
  for (const b of bins) {
    const tr = document.createElement('tr');
    cell(tr, `${ms(b.fromMs)}–${ms(b.toMs)} ms`);
    const bar = document.createElement('div');
    bar.style.width = `${(100 * b.count) / most}%`;
    cell(tr, '', 'bar').appendChild(bar);
    cell(tr, String(b.count), 'value');
    hist.appendChild(tr);
  }
}

function addFrames(frames) {
  view.frames.push(...frames.map((f) => f.text));
  if (view.frames.length > kFramesKept) view.frames.splice(0, view.frames.length - kFramesKept);
  const pre = $('frames');
  const atEnd = pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 4;
  pre.textContent = view.frames.join('\n');
  if (atEnd) pre.scrollTop = pre.scrollHeight;
}

function onPage(page) {
  view.lost = false;
  view.t = page.t;
  view.tLocal = Date.now();
  if (page.heartbeatMs) view.heartbeatMs = page.heartbeatMs;
  $('title').textContent = page.title;
  document.title = page.title;
  view.title = page.title;
  view.started = true;
  view.rows = page.rows;
  view.series = page.series;
  view.seriesBits = page.seriesBits || [];
  const kept = (() => { try { return JSON.parse(localStorage.getItem(kTicksKey)); } catch (e) { return null; } })();
  view.ticked = Array.isArray(kept) ? kept.filter((s) => s < view.series.length)
    : defaultTicks();
  view.times = page.trend.t.slice();
  view.values = view.series.map((r, s) => (page.trend.values[s] || []).slice());
  view.stats = page.stats;
  view.frames = [];
  buildTable();
  buildChart();
  $('trend-points').textContent = `${view.times.length} points`;
  showStats();
  addFrames(page.frames);
  view.writes = page.writes;
  view.tokenNeeded = page.tokenNeeded;
  $('write').hidden = !page.writes;
  $('write-token-label').hidden = !page.tokenNeeded;
  showLinks('live');
}

// The whole page as this tab holds it, for a tab that starts later.
function pageNow() {
  return {
    title: view.title, t: hostNow(), heartbeatMs: view.heartbeatMs,
    rows: view.rows, series: view.series, seriesBits: view.seriesBits,
    trend: { t: view.times, values: view.values },
    stats: view.stats, frames: view.frames.map((text) => ({ text })),
    writes: view.writes, tokenNeeded: view.tokenNeeded, lost: view.lost,
  };
}

function onUpdate(u) {
  view.t = u.t;
  view.tLocal = Date.now();
  for (const [i, row] of Object.entries(u.rows || {})) view.rows[Number(i)] = row;
  for (const [i, at] of Object.entries(u.reads || {})) view.rows[Number(i)].readAt = at;
  if (u.stats) {
    Object.assign(view.stats, u.stats);
    showStats();
  }
  for (const i of Object.keys(u.rows || {})) showRow(Number(i));
  showAges();
  addSample(u.t);
  if (u.frames) addFrames(u.frames);
  // New values: a heartbeat's "no new values" no longer holds.
  showLinks('live');
}

function onHeartbeat() { showLinks('quiet'); }

async function write(event) {
  event.preventDefault();
  const result = $('write-result');
  const text = $('write-value').value.trim();
  const body = { device: $('write-device').value.trim(), value: /^-?\d+$/.test(text) ? Number(text) : text };
  const headers = { 'Content-Type': 'application/json' };
  const token = $('write-token').value.trim();
  if (token) headers.Authorization = `Bearer ${token}`;
  result.textContent = 'writing…';
  result.className = '';
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), view.writeWaitMs);
  try {
    const res = await fetch('/api/write',
      { method: 'POST', headers, body: JSON.stringify(body), signal: abort.signal });
    const answer = await res.json();
    result.textContent = answer.error ? `${res.status}: ${answer.error}`
      : `${answer.write}: ${answer.outcome}${answer.status ? ` (status ${answer.status})` : ''}`;
    result.className = res.ok ? 'finished' : 'refused';
  } catch (e) {
    result.textContent = abort.signal.aborted
      ? `no answer from fxhost within ${view.writeWaitMs / 1000} s: the write may or may not have landed`
      : `failed: ${e}`;
    result.className = 'refused';
  } finally {
    clearTimeout(timer);
  }
}

const kHandlers = { page: onPage, update: onUpdate, heartbeat: onHeartbeat };

// An event of the stream, this tab's own or one passed on by another.
function deliver(kind, data) {
  if (kind === 'lost') {
    markLost();
    return;
  }
  // What changed means nothing before the page it changed.
  if (!kHandlers[kind] || (kind !== 'page' && !view.started)) return;
  view.heardAt = Date.now();
  // The same stream again (fxhost went on after a stop): its rows stand.
  if (view.lost) {
    view.lost = false;
    view.rows.forEach((row, i) => showRow(i));
  }
  kHandlers[kind](data);
  if (kind === 'page' && data.lost) markLost();
}

// A failed stream is asked again after 1 s, then twice as long each time up
// to 30 s: the browser retries a dropped stream by itself, but never one
// turned away (503 while other pages hold every stream).
const kRetryFirstMs = 1000;
const kRetryMostMs = 30000;
let retryMs = kRetryFirstMs;

function connect() {
  const events = new EventSource('/api/events');
  const heard = (e) => {
    retryMs = kRetryFirstMs;
    const data = JSON.parse(e.data);
    deliver(e.type, data);
    passOn(e.type, data);
  };
  for (const kind of Object.keys(kHandlers)) events.addEventListener(kind, heard);
  events.onerror = () => {
    markLost();
    passOn('lost', null);
    events.close();
    // Only a tab that still leads asks again: one that stepped down listens.
    setTimeout(() => {
      if (share.leading && view.events === events) view.events = connect();
    }, retryMs);
    retryMs = Math.min(2 * retryMs, kRetryMostMs);
  };
  return events;
}

// Sharing. A browser opens at most six connections to a host, and a stream
// per tab would soon leave none for a write, or for a seventh tab. So one
// tab, the leader, holds the stream and passes every event on over a
// BroadcastChannel; the others listen there, and ask the leader for the
// whole page when they start. The leader is the tab that holds a Web Lock;
// where there are none (plain http beyond loopback), the oldest tab that
// is heard leads, and a tab takes over when no leader is heard for a while.
const kShareName = 'fxhost.events';
const kBeaconMs = 1000;
const kLeaderSilentMs = 2500;
const share = {
  channel: null,
  id: performance.timeOrigin + Math.random(),  // an older tab's is smaller
  locked: false,       // leadership comes with a Web Lock
  leading: false,
  leaderHeardAt: 0,
};

function post(message) {
  if (share.channel) share.channel.postMessage(Object.assign({ from: share.id }, message));
}

function passOn(kind, data) {
  if (share.leading) post({ kind, data });
}

function lead() {
  share.leading = true;
  view.events = connect();
}

// Another leader is older: one stream is enough.
function stepDown() {
  share.leading = false;
  if (view.events) view.events.close();
  view.events = null;
  post({ kind: 'hello' });
}

function onShared(m) {
  if (m.kind === 'hello') {
    if (share.leading && view.started) post({ kind: 'page', to: m.from, data: pageNow() });
    return;
  }
  share.leaderHeardAt = Date.now();
  if (share.leading) {
    if (!share.locked && m.from < share.id) stepDown();
    else return;
  }
  if (m.to !== undefined && m.to !== share.id) return;
  deliver(m.kind, m.data);
}

// Without Web Locks: a leader says it is there, a tab that hears none leads.
function campaign() {
  if (share.leading) post({ kind: 'beacon' });
  else if (Date.now() - share.leaderHeardAt > kLeaderSilentMs) lead();
}

function startSharing() {
  try {
    share.channel = new BroadcastChannel(kShareName);
  } catch (e) {
    lead();  // alone: a stream of its own
    return;
  }
  share.channel.onmessage = (e) => onShared(e.data);
  if (navigator.locks) {
    share.locked = true;
    navigator.locks.request(kShareName, () => {
      lead();
      return new Promise(() => {});  // held while the tab lives
    });
  } else {
    // A first tab should not wait long for a leader that is not there.
    share.leaderHeardAt = Date.now() - kLeaderSilentMs + 500;
    setInterval(campaign, kBeaconMs);
  }
  post({ kind: 'hello' });
  // A leader that had no page yet, or a message lost: ask again.
  setInterval(() => { if (!share.leading && !view.started) post({ kind: 'hello' }); }, 1000);
}

// A stream that stays open but brings nothing, not even a heartbeat (fxhost
// stopped, a connection that hangs), is as lost as one that failed.
function watch() {
  if (view.heardAt && !view.lost && Date.now() - view.heardAt > 2 * view.heartbeatMs + 1000) markLost();
  showAges();
}

$('write').addEventListener('submit', write);
$('filter').addEventListener('input', applyFilter);
startSharing();
setInterval(watch, 500);
