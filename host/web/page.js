// fxhost's web view: the whole state once ("page"), then what changed at
// each refresh ("update") over Server-Sent Events. The trend starts from
// fxhost's own history, so a reload keeps it. While the page hears nothing
// from fxhost, nothing it shows is current.
'use strict';

const kColours = ['#1f77b4', '#d62728', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b', '#e377c2',
  '#17becf', '#bcbd22', '#7f7f7f', '#393b79', '#ad494a'];
const kSpanMs = 600000;
const kFramesKept = 200;
const kTicksKey = 'fxhost.trend';

const view = {
  rows: [],        // as the live table shows them
  series: [],      // row index of each trend series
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

function datasetOf(s) {
  return {
    label: view.rows[view.series[s]].name,
    data: view.times.map((t, k) => ({ x: t, y: view.values[s][k] })),
    borderColor: colourOf(s),
    backgroundColor: colourOf(s),
    borderWidth: 1.5,
    pointRadius: 0,
    spanGaps: false,
  };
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
        y: { beginAtZero: false },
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
  view.rows = page.rows;
  view.series = page.series;
  const kept = (() => { try { return JSON.parse(localStorage.getItem(kTicksKey)); } catch (e) { return null; } })();
  view.ticked = Array.isArray(kept) ? kept.filter((s) => s < view.series.length)
    : view.series.map((r, s) => s).slice(0, 4);
  view.times = page.trend.t.slice();
  view.values = view.series.map((r, s) => (page.trend.values[s] || []).slice());
  view.stats = page.stats;
  view.frames = [];
  buildTable();
  buildChart();
  $('trend-points').textContent = `${view.times.length} points`;
  showStats();
  addFrames(page.frames);
  $('write').hidden = !page.writes;
  $('write-token-label').hidden = !page.tokenNeeded;
  showLinks('live');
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
  try {
    const res = await fetch('/api/write', { method: 'POST', headers, body: JSON.stringify(body) });
    const answer = await res.json();
    result.textContent = answer.error ? `${res.status}: ${answer.error}`
      : `${answer.write}: ${answer.outcome}${answer.status ? ` (status ${answer.status})` : ''}`;
    result.className = res.ok ? 'finished' : 'refused';
  } catch (e) {
    result.textContent = `failed: ${e}`;
    result.className = 'refused';
  }
}

// A failed stream is asked again after 1 s, then twice as long each time up
// to 30 s: the browser retries a dropped stream by itself, but never one
// turned away (503 while other pages hold every stream).
const kRetryFirstMs = 1000;
const kRetryMostMs = 30000;
let retryMs = kRetryFirstMs;

function connect() {
  const events = new EventSource('/api/events');
  const heard = (handle) => (e) => {
    view.heardAt = Date.now();
    retryMs = kRetryFirstMs;
    // The same stream again (fxhost went on after a stop): its rows stand.
    if (view.lost) {
      view.lost = false;
      view.rows.forEach((row, i) => showRow(i));
    }
    handle(JSON.parse(e.data));
  };
  events.addEventListener('page', heard(onPage));
  events.addEventListener('update', heard(onUpdate));
  events.addEventListener('heartbeat', heard(onHeartbeat));
  events.onerror = () => {
    markLost();
    events.close();
    setTimeout(connect, retryMs);
    retryMs = Math.min(2 * retryMs, kRetryMostMs);
  };
}

// A stream that stays open but brings nothing, not even a heartbeat (fxhost
// stopped, a connection that hangs), is as lost as one that failed.
function watch() {
  if (view.heardAt && !view.lost && Date.now() - view.heardAt > 2 * view.heartbeatMs + 1000) markLost();
  showAges();
}

$('write').addEventListener('submit', write);
connect();
setInterval(watch, 500);
