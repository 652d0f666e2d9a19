// The script reads the data from the page's <script type="application/json"> element and puts
// every text of a run into the page through textContent and setAttribute only, never as markup,
// so that a hostile instance name stays text. Its state (filter, outcome, plug-in, sort) lives in
// the address's fragment, so that a view can be linked to and opened again.
#include "host/orvel/report/report_script.h"

namespace orvel {

// Holds the report page's style sheet and browser script as two string constants. The script
// parses the JSON of the report-data element, builds the table head and the two selects from it,
// and loads the fragment's settings into one state object. From then on the filter, the selects,
// the head cells and runs-more change that state, write the fragment and call render, which gets
// its rows from chosenRuns. A changed fragment goes the other way, through readFragment into the
// state and the controls. The script looks up its elements as soon as it runs, so it must stand
// after them in the page.
const char kReportStyle[] = R"css(
body { font-family: sans-serif; font-size: 14px; margin: 1.5em; color: #222; }
h1 { font-size: 1.5em; margin-bottom: 0.2em; }
h2 { font-size: 1.2em; margin-top: 1.6em; border-bottom: 1px solid #ccc; }
nav a { margin-right: 1em; }
table { border-collapse: collapse; margin: 0.5em 0; }
.wide { overflow-x: auto; max-width: 100%; }
th, td { border: 1px solid #ccc; padding: 2px 6px; white-space: nowrap; }
th { background: #f0f0f0; text-align: left; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
.legend { white-space: pre-line; color: #555; font-size: 12px; max-width: 60em; }
.legend.warning { color: #a00; font-weight: bold; font-size: 13px; }
.figures { display: flex; flex-wrap: wrap; gap: 1em; }
figure { margin: 0; border: 1px solid #ddd; padding: 4px; }
figcaption { max-width: 576px; font-size: 12px; color: #555; }
#runs-table thead th { position: sticky; top: 0; cursor: pointer; user-select: none; }
#runs-table th[aria-sort=ascending]::after { content: " \25B2"; }
#runs-table th[aria-sort=descending]::after { content: " \25BC"; }
#runs-table tbody tr:hover { background: #eef4ff; }
#runs-table tbody tr.chosen { background: #dde8ff; }
#runs-table td.text { max-width: 40em; overflow: hidden; text-overflow: ellipsis; }
.controls { margin: 0.5em 0; display: flex; gap: 1em; align-items: center; flex-wrap: wrap; }
#run-detail { background: #f7f7f7; border: 1px solid #ddd; padding: 0.5em; max-width: 90em;
              white-space: pre-wrap; word-break: break-all; }
#run-detail:empty { display: none; }
dl.provenance { display: grid; grid-template-columns: max-content auto; gap: 2px 1em; }
dl.provenance dt { font-weight: bold; }
dl.provenance dd { margin: 0; font-family: monospace; word-break: break-all; }
)css";

// A run is known by its index in data.runs: searchText[i] belongs to runs[i], chosenRuns returns
// indexes, and data-run carries the index to the click handler. So sorting must reorder the list
// of indexes and leave runs alone. Equal values fall back to a - b, the order of the data, in both
// directions. With the values 3, null and 1 the ascending order is 2, 0, 1 and the descending one
// 0, 2, 1. numberOf turns null and the empty text into NaN because Number would make them 0 and
// sort them among real values.
const char kReportScript[] = R"js(
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('report-data').textContent);
  var columns = data.columns, runs = data.runs;
  var head = document.getElementById('runs-head');
  var body = document.getElementById('runs-body');
  var filter = document.getElementById('runs-filter');
  var outcome = document.getElementById('runs-outcome');
  var plugin = document.getElementById('runs-plugin');
  var count = document.getElementById('runs-count');
  var more = document.getElementById('runs-more');
  var detail = document.getElementById('run-detail');
  var PAGE = 1000;
  var state = { q: '', outcome: '', plugin: '', sort: '', desc: false, all: false };

  function isNumeric(kind) { return kind !== 'text'; }

  function cellText(value, kind) {
    if (value === null || value === undefined) return kind === 'seed' ? 'own' : '-';
    if (typeof value === 'boolean') return value ? 'yes' : 'no';
    if (kind === 'seconds') {
      var s = Number(value);
      return s < 1 ? (s * 1000).toFixed(3) + ' ms' : s.toFixed(3) + ' s';
    }
    if (kind === 'bytes') return String(value) + ' B';
    return String(value);
  }

  function numberOf(value) {
    if (value === null || value === undefined || value === '') return NaN;
    return Number(value);
  }

  // Every displayed text of a run in lower case, for the filter.
  var searchText = runs.map(function (run) {
    return columns.map(function (c) { return cellText(run[c.key], c.kind); }).join('\n')
        .toLowerCase();
  });

  function addOption(select, value, label) {
    var option = document.createElement('option');
    option.value = value;
    option.textContent = label;
    select.appendChild(option);
  }

  function knownColumn(key) {
    return columns.some(function (c) { return c.key === key; });
  }

  // A fragment without settings (a link to a section) leaves the view as it is.
  function readFragment() {
    if (location.hash.indexOf('=') < 0) return;
    var params = new URLSearchParams(location.hash.replace(/^#/, ''));
    state.q = params.get('q') || '';
    state.outcome = data.outcomes.indexOf(params.get('outcome')) >= 0 ? params.get('outcome') : '';
    state.plugin = data.plugins.indexOf(params.get('plugin')) >= 0 ? params.get('plugin') : '';
    state.sort = knownColumn(params.get('sort')) ? params.get('sort') : '';
    state.desc = params.get('desc') === '1';
    state.all = params.get('all') === '1';
  }

  function writeFragment() {
    var params = new URLSearchParams();
    if (state.q) params.set('q', state.q);
    if (state.outcome) params.set('outcome', state.outcome);
    if (state.plugin) params.set('plugin', state.plugin);
    if (state.sort) params.set('sort', state.sort);
    if (state.desc) params.set('desc', '1');
    if (state.all) params.set('all', '1');
    try { history.replaceState(null, '', '#' + params.toString()); } catch (e) { }
  }

  function chosenRuns() {
    var q = state.q.toLowerCase();
    var chosen = [];
    for (var i = 0; i < runs.length; ++i) {
      if (q && searchText[i].indexOf(q) < 0) continue;
      if (state.outcome && runs[i].outcome !== state.outcome) continue;
      if (state.plugin && runs[i].plugin !== state.plugin) continue;
      chosen.push(i);
    }
    if (!state.sort) return chosen;
    var column = columns.filter(function (c) { return c.key === state.sort; })[0];
    var sign = state.desc ? -1 : 1;
    chosen.sort(function (a, b) {
      var va = runs[a][column.key], vb = runs[b][column.key], order = 0;
      if (isNumeric(column.kind)) {
        var na = numberOf(va), nb = numberOf(vb), ma = isNaN(na), mb = isNaN(nb);
        // Runs without a value go last, either way.
        if (ma || mb) return ma === mb ? a - b : ma ? 1 : -1;
        order = sign * (na < nb ? -1 : na > nb ? 1 : 0);
      } else {
        var ta = cellText(va, column.kind), tb = cellText(vb, column.kind);
        order = sign * (ta < tb ? -1 : ta > tb ? 1 : 0);
      }
      return order || a - b;
    });
    return chosen;
  }

  function render() {
    var chosen = chosenRuns();
    var shown = state.all ? chosen.length : Math.min(chosen.length, PAGE);
    var rows = document.createDocumentFragment();
    for (var k = 0; k < shown; ++k) {
      var i = chosen[k], run = runs[i];
      var tr = document.createElement('tr');
      tr.setAttribute('data-run', String(i));
      columns.forEach(function (c) {
        var td = document.createElement('td');
        var value = run[c.key];
        td.textContent = cellText(value, c.kind);
        td.className = isNumeric(c.kind) ? 'num' : 'text';
        if (value !== null && value !== undefined) td.setAttribute('data-value', String(value));
        if (c.kind === 'text' && value !== null && value !== undefined) td.title = String(value);
        tr.appendChild(td);
      });
      rows.appendChild(tr);
    }
    body.replaceChildren(rows);
    count.textContent = chosen.length + ' of ' + runs.length + ' runs' +
        (shown < chosen.length ? ', the first ' + shown + ' shown' : '');
    more.hidden = shown >= chosen.length;
    Array.prototype.forEach.call(head.querySelectorAll('th'), function (th) {
      var key = th.getAttribute('data-key');
      if (key === state.sort) th.setAttribute('aria-sort', state.desc ? 'descending' : 'ascending');
      else th.removeAttribute('aria-sort');
    });
  }

  var headRow = document.createElement('tr');
  columns.forEach(function (c) {
    var th = document.createElement('th');
    th.textContent = c.label;
    th.setAttribute('data-key', c.key);
    th.title = 'sort by ' + c.label;
    th.addEventListener('click', function () {
      if (state.sort === c.key) state.desc = !state.desc;
      else { state.sort = c.key; state.desc = false; }
      writeFragment();
      render();
    });
    headRow.appendChild(th);
  });
  head.replaceChildren(headRow);

  addOption(outcome, '', 'every outcome');
  data.outcomes.forEach(function (o) { addOption(outcome, o, o); });
  addOption(plugin, '', 'every plug-in');
  data.plugins.forEach(function (p) { addOption(plugin, p, 'plug-in ' + p); });
  plugin.hidden = data.plugins.length < 2;

  readFragment();
  filter.value = state.q;
  outcome.value = state.outcome;
  plugin.value = state.plugin;

  filter.addEventListener('input', function () { state.q = filter.value; writeFragment(); render(); });
  outcome.addEventListener('change', function () {
    state.outcome = outcome.value; writeFragment(); render();
  });
  plugin.addEventListener('change', function () {
    state.plugin = plugin.value; writeFragment(); render();
  });
  more.addEventListener('click', function () { state.all = true; writeFragment(); render(); });
  body.addEventListener('click', function (event) {
    var tr = event.target.closest('tr');
    if (!tr) return;
    Array.prototype.forEach.call(body.querySelectorAll('tr.chosen'), function (row) {
      row.classList.remove('chosen');
    });
    tr.classList.add('chosen');
    detail.textContent = JSON.stringify(runs[Number(tr.getAttribute('data-run'))], null, 2);
  });
  window.addEventListener('hashchange', function () {
    readFragment();
    filter.value = state.q; outcome.value = state.outcome; plugin.value = state.plugin;
    render();
  });
  render();
  document.body.setAttribute('data-ready', '1');
})();
)js";

}  // namespace orvel
