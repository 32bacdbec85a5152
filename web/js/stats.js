// The auditors' statistics: a date range, charts drawn with Chart.js (the
// vendored global `Chart`), the same figures as tables and as CSV downloads.
import { api, statsCsvUrl } from './api.js';
import { $, el, isoDate, showError } from './dom.js';
import { kindText } from './grades.js';

const colours = {
  reviews: '#2b5f7d',
  flagged: '#d08a2c',
  passed: '#2e7d32',
  returned: '#a63d2f',
  doubleSigned: '#6a3fa0',
  timeoutPassed: '#7a8591',
};
const decisionKinds = [
  ['passed', '通过'],
  ['returned', '退回'],
  ['doubleSigned', '双签通过'],
  ['timeoutPassed', '超时通过'],
];

const charts = new Map();
let wired = false;
let running = false;

function number(value) {
  return Number.isFinite(value) ? value : 0;
}

function percent(part, whole) {
  return whole > 0 ? Math.round((1000 * part) / whole) / 10 : 0;
}

function duration(seconds) {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) {
    return '—';
  }
  const whole = Math.round(seconds);
  if (whole < 60) {
    return `${whole} 秒`;
  }
  const minutes = Math.floor(whole / 60);
  return minutes < 60 ? `${minutes} 分 ${whole % 60} 秒` : `${Math.floor(minutes / 60)} 小时 ${minutes % 60} 分`;
}

// Every day of the range, days the service did not list counted as zero.
function everyDay(from, to, days) {
  const byDate = new Map((days || []).map((day) => [day.day || day.date, day]));
  const result = [];
  const end = new Date(`${to}T00:00:00`);
  for (let date = new Date(`${from}T00:00:00`); date <= end && result.length < 1000; date.setDate(date.getDate() + 1)) {
    const key = isoDate(date);
    result.push({ date: key, ...(byDate.get(key) || {}) });
  }
  return result;
}

function draw(id, config) {
  if (charts.has(id)) {
    charts.get(id).destroy();
  }
  const base = {
    animation: false,
    responsive: true,
    maintainAspectRatio: false,
    plugins: { legend: { position: 'bottom' } },
  };
  config.options = { ...base, ...(config.options || {}) };
  charts.set(id, new window.Chart($(id), config));
}

function ruleLabel(rule) {
  return rule.label || rule.drugs || `${kindText(rule.kind)} ${rule.rule}`;
}

// How often a rule was shown, and how often it was set aside: by clinicians on
// their cards or by pharmacists who passed a prescription flagged with it.
function shownCount(rule) {
  return number(rule.count ?? rule.shown);
}

function overriddenCount(rule) {
  return number(rule.count ?? number(rule.overridden) + number(rule.passedByPharmacists));
}

function drawCharts(days, totals, stats) {
  if (!window.Chart) {
    showError($('stats-error'), '图表库未能加载（vendor/chart.min.js），仅显示表格');
    return;
  }
  window.Chart.defaults.font.family = getComputedStyle(document.documentElement).fontFamily;
  window.Chart.defaults.font.size = 14;
  window.Chart.defaults.color = '#1f2329';
  const labels = days.map((day) => day.date.slice(5));
  draw('chart-reviews', {
    type: 'bar',
    data: {
      labels,
      datasets: [
        { label: '审查', data: days.map((day) => number(day.reviews)), backgroundColor: colours.reviews },
        { label: '需审', data: days.map((day) => number(day.flagged)), backgroundColor: colours.flagged },
      ],
    },
    options: { scales: { y: { beginAtZero: true, ticks: { precision: 0 } } } },
  });
  draw('chart-share', {
    type: 'line',
    data: {
      labels,
      datasets: [{
        label: '需审比例（%）',
        // A day without reviews has no share: a gap, not 0 %.
        data: days.map((day) => (number(day.reviews) > 0 ? percent(number(day.flagged), number(day.reviews)) : null)),
        borderColor: colours.flagged,
        backgroundColor: colours.flagged,
        tension: 0.2,
      }],
    },
    options: { scales: { y: { beginAtZero: true, suggestedMax: 100 } } },
  });
  draw('chart-decisions', {
    type: 'bar',
    data: {
      labels: decisionKinds.map(([, text]) => text),
      datasets: [{
        label: '处方数',
        data: decisionKinds.map(([key]) => number(totals[key])),
        backgroundColor: decisionKinds.map(([key]) => colours[key]),
      }],
    },
    options: { plugins: { legend: { display: false } }, scales: { y: { beginAtZero: true, ticks: { precision: 0 } } } },
  });
  for (const [id, rules, colour, count] of [
    ['chart-flagged', stats.topFlagged || [], colours.flagged, shownCount],
    ['chart-overridden', stats.topOverridden || [], colours.returned, overriddenCount],
  ]) {
    draw(id, {
      type: 'bar',
      data: {
        labels: rules.slice(0, 10).map(ruleLabel),
        datasets: [{ label: '次数', data: rules.slice(0, 10).map(count), backgroundColor: colour }],
      },
      options: {
        indexAxis: 'y',
        plugins: { legend: { display: false } },
        scales: { x: { beginAtZero: true, ticks: { precision: 0 } } },
      },
    });
  }
}

function totalsOf(days, stats) {
  if (stats.totals) {
    return stats.totals;
  }
  if (stats.decisions && Number.isFinite(stats.reviews)) {
    return { reviews: stats.reviews, flagged: stats.flagged, ...stats.decisions };
  }
  const sum = {};
  for (const key of ['reviews', 'flagged', ...decisionKinds.map(([name]) => name)]) {
    sum[key] = days.reduce((total, day) => total + number(day[key]), 0);
  }
  return sum;
}

function fillTables(days, stats) {
  $('stats-days').tBodies[0].replaceChildren(...days.map((day) => el('tr', {},
    el('td', {}, day.date),
    el('td', {}, number(day.reviews)),
    el('td', {}, number(day.flagged)),
    el('td', {}, `${percent(number(day.flagged), number(day.reviews))}%`),
    ...decisionKinds.map(([key]) => el('td', {}, number(day[key]))))));
  // Each rule once, whether it is among the most flagged, the most overridden or both.
  const rules = new Map();
  for (const rule of [...(stats.topFlagged || []), ...(stats.topOverridden || [])]) {
    rules.set(`${rule.kind}|${rule.rule}`, rule);
  }
  const rows = [...rules.values()].map((rule) => el('tr', {},
    el('td', {}, kindText(rule.kind)),
    el('td', {}, rule.label || rule.drugs ? `${rule.label || rule.drugs}（${rule.rule}）` : rule.rule || ''),
    el('td', {}, shownCount(rule)),
    el('td', {}, number(rule.accepted)),
    el('td', {}, number(rule.overridden)),
    el('td', {}, number(rule.passedByPharmacists)),
    el('td', {}, number(rule.returnedByPharmacists))));
  if (!rows.length) {
    rows.push(el('tr', {}, el('td', { colspan: 7 }, '此期间没有提示的规则')));
  }
  $('stats-rules').tBodies[0].replaceChildren(...rows);
}

function fillTotals(totals, stats) {
  const figure = (term, value) => el('div', {}, el('dt', {}, term), el('dd', {}, value));
  $('stats-totals').replaceChildren(
    figure('审查', number(totals.reviews)),
    figure('需审', number(totals.flagged)),
    figure('需审比例', `${percent(number(totals.flagged), number(totals.reviews))}%`),
    ...decisionKinds.map(([key, text]) => figure(text, number(totals[key]))),
    figure('决定用时中位数', duration(stats.medianSecondsToDecision)));
}

function setLinks(from, to) {
  $('csv-days').href = statsCsvUrl(from, to, 'days');
  $('csv-rules').href = statsCsvUrl(from, to, 'rules');
}

async function load(event) {
  if (event) {
    event.preventDefault();
  }
  const from = $('stats-from').value;
  const to = $('stats-to').value;
  showError($('stats-error'), '');
  if (!from || !to || from > to) {
    showError($('stats-error'), '请选择有效的日期范围（开始日期不晚于结束日期）');
    return;
  }
  setLinks(from, to);
  try {
    const stats = await api.stats(from, to);
    if (!running) {
      return;
    }
    const days = everyDay(from, to, stats.days);
    const totals = totalsOf(days, stats);
    fillTotals(totals, stats);
    fillTables(days, stats);
    drawCharts(days, totals, stats);
  } catch (error) {
    showError($('stats-error'), error.message);
  }
}

export const statsView = {
  keys: [],
  start() {
    running = true;
    document.title = '审方统计';
    if (!wired) {
      wired = true;
      $('stats-form').addEventListener('submit', load);
      const today = new Date();
      const monthAgo = new Date();
      monthAgo.setDate(today.getDate() - 29);
      $('stats-from').value = isoDate(monthAgo);
      $('stats-to').value = isoDate(today);
    }
    load();
  },
  stop() {
    running = false;
    for (const chart of charts.values()) {
      chart.destroy();
    }
    charts.clear();
  },
  key() {},
};
