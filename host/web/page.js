// fxhost's web view: the whole state once ("page"), then what changed at
// each refresh ("update") over Server-Sent Events. The trend starts from
// fxhost's own history, so a reload keeps it.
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
    cell(tr, row.description, 'description');
    body.appendChild(tr);
    showRow(i);
  });
}

function showRow(i) {
  const row = view.rows[i];
  const tr = document.querySelector('#values tbody').children[i];
  if (!tr) return;
  tr.className = row.state;
  tr.querySelector('.value').textContent = row.value;
  tr.querySelector('.hex').textContent = row.hex;
  tr.querySelector('.bits').textContent = row.bits;
  tr.querySelector('.state').textContent = row.state;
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
}

function onUpdate(u) {
  for (const [i, row] of Object.entries(u.rows || {})) {
    view.rows[Number(i)] = row;
    showRow(Number(i));
  }
  if (u.stats) {
    Object.assign(view.stats, u.stats);
    showStats();
  }
  addSample(u.t);
  if (u.frames) addFrames(u.frames);
}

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

function connect() {
  const events = new EventSource('/api/events');
  events.addEventListener('page', (e) => { $('link-state').textContent = 'live'; onPage(JSON.parse(e.data)); });
  events.addEventListener('update', (e) => onUpdate(JSON.parse(e.data)));
  events.addEventListener('heartbeat', () => { $('link-state').textContent = 'live (no new values)'; });
  events.onerror = () => { $('link-state').textContent = 'reconnecting…'; };
}

$('write').addEventListener('submit', write);
connect();
