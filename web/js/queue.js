// The queue of prescriptions waiting for a pharmacist: the list, polled every
// few seconds, and the keys that move through it. The opened prescription is
// review.js's.
import { api } from './api.js';
import { $, el, shortTime } from './dom.js';
import { badgeText, gradeColour, kindText } from './grades.js';
import { review } from './review.js';

const pollMilliseconds = 3000;
const shown = 100;

let items = [];
let waiting = 0;
let selectedId = null;
let seen = null; // ids shown so far; null before the first answer
let timer = null;
let running = false;
let account = null;

function setTitle() {
  document.title = waiting > 0 ? `(${waiting}) 审方工作台` : '审方工作台';
}

// One badge per grade, most severe first, counted: a row stays one line however
// many findings the prescription has; the tooltip names the most severe few.
function badges(item) {
  const groups = new Map();
  for (const counted of item.counts || []) {
    const key = `${gradeColour(counted)}|${badgeText(counted)}`;
    if (!groups.has(key)) {
      groups.set(key, { colour: gradeColour(counted), text: badgeText(counted), level: counted.level ?? -1, count: 0 });
    }
    groups.get(key).count += counted.count || 0;
  }
  const few = (item.findings || []).map((finding) => `${kindText(finding.kind)}：${finding.drugs || ''}`);
  if ((item.findingCount || 0) > few.length) {
    few.push(`……共 ${item.findingCount} 项`);
  }
  const title = few.join('\n');
  return [...groups.values()].sort((a, b) => b.level - a.level).map((group) => el('span', {
    class: `badge grade-${group.colour}`,
    title,
  }, group.count > 1 ? `${group.text} ×${group.count}` : group.text));
}

// The first drugs of the prescription, and how many there are in all.
function drugsText(item) {
  const lines = item.lines || [];
  const names = lines.map((line) => line.name || line.code).join('，');
  return (item.lineCount || 0) > lines.length ? `${names} 等 ${item.lineCount} 种` : names;
}

function itemElement(item, fresh) {
  const heldByOther = item.heldBy && item.heldBy.name !== account.name;
  const row = el('li', {
    class: ['item', item.id === selectedId ? 'selected' : '', fresh ? 'fresh' : ''].join(' ').trim(),
    'data-id': item.id,
    'aria-selected': item.id === selectedId ? 'true' : 'false',
  },
  el('div', { class: 'item-row' },
    item.status === 'appealed' ? el('span', { class: 'double-sign' }, '双签') : null,
    el('span', { class: 'patient' }, `患者 ${item.patientId || '（无）'}`),
    el('span', { class: 'who' }, `${item.prescriber || '（医生未填）'} · ${item.department || '（科室未填）'}`),
    el('span', { class: 'time', title: item.prescriptionId ? `处方 ${item.prescriptionId}` : item.at }, shortTime(item.at))),
  el('div', { class: 'drugs' }, drugsText(item)),
  el('div', { class: 'badges' }, badges(item),
    item.heldBy ? el('span', { class: 'held-by' }, heldByOther ? `${item.heldBy.name} 正在审核` : '我正在审核') : null));
  row.addEventListener('click', () => {
    select(item.id);
    review.open(item);
  });
  return row;
}

function render() {
  const list = $('queue-items');
  const scroll = list.scrollTop;
  const fresh = seen ? items.filter((item) => !seen.has(item.id)).map((item) => item.id) : [];
  seen = new Set(items.map((item) => item.id));
  list.replaceChildren(...items.map((item) => itemElement(item, fresh.includes(item.id))));
  list.scrollTop = scroll;
  $('waiting-count').textContent = String(waiting);
  $('queue-empty').hidden = items.length > 0;
  const more = $('queue-more');
  more.hidden = waiting <= items.length;
  more.textContent = `另有 ${waiting - items.length} 张处方待审，处理后依次显示`;
  setTitle();
}

async function poll() {
  timer = null;
  try {
    const answer = await api.queue(shown);
    if (!running) {
      return;
    }
    items = answer.items || [];
    waiting = answer.waiting ?? items.length;
    if (selectedId && !items.some((item) => item.id === selectedId) && !review.isOpen(selectedId)) {
      selectedId = null;
    }
    if (!selectedId && items.length) {
      selectedId = items[0].id;
    }
    render();
    $('queue-status').textContent = `更新于 ${new Date().toLocaleTimeString('zh-CN', { hour12: false })}`;
  } catch (error) {
    if (!running) {
      return;
    }
    $('queue-status').textContent = `${error.message}，稍后重试…`;
  }
  if (running) {
    timer = setTimeout(poll, pollMilliseconds);
  }
}

function select(id) {
  selectedId = id;
  for (const row of $('queue-items').children) {
    const on = row.dataset.id === id;
    row.classList.toggle('selected', on);
    row.setAttribute('aria-selected', on ? 'true' : 'false');
    if (on) {
      row.scrollIntoView({ block: 'nearest' });
    }
  }
}

function move(step) {
  if (!items.length) {
    return;
  }
  const index = items.findIndex((item) => item.id === selectedId);
  const next = index < 0 ? 0 : Math.min(items.length - 1, Math.max(0, index + step));
  select(items[next].id);
}

// After a decision the prescription leaves the list and the next one is selected.
function decided(id) {
  const index = items.findIndex((item) => item.id === id);
  if (index >= 0) {
    items.splice(index, 1);
    waiting = Math.max(0, waiting - 1);
    selectedId = items.length ? items[Math.min(index, items.length - 1)].id : null;
    render();
  }
  if (timer) {
    clearTimeout(timer);
  }
  poll();
}

function typing(target) {
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement
    || target instanceof HTMLSelectElement;
}

function key(event) {
  if (event.altKey || event.metaKey) {
    return;
  }
  if (review.key(event)) {
    event.preventDefault();
    return;
  }
  if (typing(event.target) || event.ctrlKey) {
    return;
  }
  const handled = {
    j: () => move(1),
    ArrowDown: () => move(1),
    k: () => move(-1),
    ArrowUp: () => move(-1),
    Enter: () => {
      const item = items.find((candidate) => candidate.id === selectedId);
      if (item) {
        review.open(item);
      }
    },
  }[event.key.length === 1 ? event.key.toLowerCase() : event.key];
  if (handled) {
    event.preventDefault();
    handled();
  }
}

export const queueView = {
  keys: [
    [['J', 'K', '↑', '↓'], '移动'],
    [['Enter'], '打开'],
    [['1', '…', '9'], '查看第 N 条详细信息'],
    [['P'], '通过'],
    [['R'], '退回'],
    [['D'], '双签通过'],
    [['Ctrl+Enter'], '确认退回'],
    [['Esc'], '关闭'],
  ],
  start(who) {
    account = who;
    running = true;
    seen = null;
    review.start({ decided });
    poll();
  },
  stop() {
    running = false;
    if (timer) {
      clearTimeout(timer);
      timer = null;
    }
    review.close();
    items = [];
    selectedId = null;
  },
  key,
};
