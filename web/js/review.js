// The opened prescription: its hold, its findings with their detail texts,
// and the pharmacist's decision.
import { api } from './api.js';
import { $, el, fullTime, showError } from './dom.js';
import { badgeText, gradeColour, kindText } from './grades.js';

const statusTexts = {
  pending: '待审',
  appealed: '双签待审（医生已再次签名）',
  passed: '已通过',
  returned: '已退回',
  'system-passed': '系统通过',
  'timeout-passed': '超时通过',
};

let onDecided = () => {};
let opened = null; // { item, record, mine, heldBy, renewTimer, openFindings }
let reasons = null;
let busy = false;

function status() {
  return (opened.record && opened.record.status) || opened.item.status;
}

function lineText(line) {
  const name = line.drugname || line.name || '';
  const code = line.drugcode1 ?? line.code;
  return code !== undefined && code !== '' ? `${name}（${code}）` : name;
}

function linesOf() {
  const record = opened.record || {};
  const input = typeof record.input === 'string' ? safeJson(record.input) : record.input;
  return (input && input.prescription) || record.lines || opened.item.lines || [];
}

function safeJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

function findingsOf() {
  return (opened.record && opened.record.findings) || opened.item.findings || [];
}

function appealOf() {
  return (opened.record && opened.record.appeal) || opened.item.appeal;
}

function fact(term, value) {
  return value ? el('div', {}, el('dt', {}, term), el('dd', {}, value)) : null;
}

// The drugs and what the summary adds to them; a summary that only repeats the
// drugs (after its on-screen number) is left out.
function findingText(finding) {
  const summary = (finding.summary || '').replace(/^\d+\.\s*/, '');
  if (!summary || summary === finding.drugs) {
    return finding.drugs || summary;
  }
  return finding.drugs && !summary.includes(finding.drugs) ? `${finding.drugs}：${summary}` : summary;
}

function renderFindings() {
  const list = $('record-findings');
  list.replaceChildren(...findingsOf().map((finding, index) => {
    const isOpen = opened.openFindings.has(index);
    const head = el('button', {
      type: 'button',
      class: 'finding-head',
      'aria-expanded': isOpen ? 'true' : 'false',
      title: '显示或隐藏详细信息',
    },
    el('span', { class: 'number' }, String(index + 1)),
    el('span', { class: `badge grade-${gradeColour(finding)}` }, badgeText(finding)),
    el('span', { class: 'kind' }, kindText(finding.kind)),
    el('span', { class: 'summary' }, findingText(finding)));
    head.addEventListener('click', () => toggleFinding(index));
    const detail = finding.detail || (opened.record ? '（此项没有详细信息）' : '正在读取详细信息…');
    return el('li', { class: isOpen ? 'finding open' : 'finding' }, head,
      isOpen ? el('pre', { class: 'finding-detail' }, detail) : null);
  }));
}

// The findings come a page at a time: a prescription of many lines has thousands.
function renderMore() {
  const more = $('record-more-findings');
  const record = opened.record;
  more.hidden = !record || record.nextOffset === null || record.nextOffset === undefined;
  if (!more.hidden) {
    more.textContent = `显示更多审查结果（已显示 ${record.findings.length} 项，共 ${record.findingCount} 项）`;
  }
}

async function loadMoreFindings() {
  const mine = opened;
  if (!mine || !mine.record || mine.loadingMore || mine.record.nextOffset == null) {
    return;
  }
  mine.loadingMore = true;
  try {
    const page = await api.record(mine.item.id, mine.record.nextOffset);
    if (opened === mine) {
      mine.record.findings = mine.record.findings.concat(page.findings || []);
      mine.record.nextOffset = page.nextOffset;
      renderFindings();
      renderMore();
    }
  } catch (error) {
    if (opened === mine) {
      showError($('decision-error'), error.message);
    }
  } finally {
    mine.loadingMore = false;
  }
}

function toggleFinding(index) {
  if (index >= findingsOf().length) {
    return;
  }
  if (opened.openFindings.has(index)) {
    opened.openFindings.delete(index);
  } else {
    opened.openFindings.add(index);
  }
  renderFindings();
  $('record-findings').children[index].scrollIntoView({ block: 'nearest' });
}

function render() {
  $('record-placeholder').hidden = true;
  $('record-body').hidden = false;
  const item = opened.item;
  const record = opened.record || {};
  $('record-title').textContent = `患者 ${record.patientId || item.patientId || '（无）'}`;
  $('record-double-sign').hidden = status() !== 'appealed';
  const held = $('record-held');
  held.hidden = opened.mine || !opened.heldMessage;
  held.textContent = opened.heldMessage || '';
  $('record-facts').replaceChildren(...[
    fact('处方号', record.prescriptionId || item.prescriptionId),
    fact('开方医生', record.prescriber || item.prescriber),
    fact('科室', record.department || item.department),
    fact('开方时间', fullTime(record.at || item.at)),
    fact('状态', statusTexts[status()] || status()),
  ].filter(Boolean));
  const appeal = appealOf();
  const appealBox = $('record-appeal');
  appealBox.hidden = !appeal;
  if (appeal) {
    // The return the doctor answers, beside the doctor's answer.
    const returned = (record.decisions || []).filter((decision) => decision.verdict === '退回').pop();
    appealBox.replaceChildren(...[
      returned ? el('div', { class: 'muted' }, `此前退回（${returned.pharmacist || ''}）：${
        [returned.reason, returned.comment].filter(Boolean).join('，')}`) : null,
      el('strong', {}, '医生坚持用药（双签）：'), appeal.reason || '',
      el('div', { class: 'muted' }, `${appeal.prescriber || ''}　${fullTime(appeal.at)}`),
    ].filter(Boolean));
  }
  $('record-lines').replaceChildren(...linesOf().map((line) => el('li', {}, lineText(line))));
  renderFindings();
  renderMore();
  const state = status();
  const may = opened.mine && !busy;
  $('decide-pass').disabled = !(may && state === 'pending');
  $('decide-double').disabled = !(may && state === 'appealed');
  $('decide-return').disabled = !(may && (state === 'pending' || state === 'appealed'));
}

function clearPane(message) {
  $('record-body').hidden = true;
  $('return-form').hidden = true;
  const placeholder = $('record-placeholder');
  placeholder.hidden = false;
  placeholder.textContent = message || '选择一张处方（J/K 或 ↑/↓ 移动，Enter 打开）';
}

function scheduleRenewal(until) {
  clearTimeout(opened.renewTimer);
  const left = new Date(until).getTime() - Date.now();
  const wait = Number.isFinite(left) ? Math.min(60000, Math.max(5000, left / 2)) : 30000;
  const mine = opened;
  opened.renewTimer = setTimeout(async () => {
    if (opened !== mine) {
      return;
    }
    try {
      const hold = await api.hold(mine.item.id);
      if (opened === mine) {
        scheduleRenewal(hold.until);
      }
    } catch (error) {
      if (opened === mine) {
        mine.mine = false;
        mine.heldMessage = error.message;
        render();
      }
    }
  }, wait);
}

async function open(item) {
  if (opened && opened.item.id === item.id) {
    return;
  }
  close();
  const mine = { item, record: null, mine: false, heldMessage: '', renewTimer: null, openFindings: new Set() };
  opened = mine;
  showError($('decision-error'), '');
  render();
  try {
    const hold = await api.hold(item.id);
    if (opened !== mine) {
      api.release(item.id).catch(() => {});
      return;
    }
    mine.mine = true;
    scheduleRenewal(hold.until);
  } catch (error) {
    if (opened !== mine) {
      return;
    }
    mine.heldMessage = error.status === 409 ? `${error.message}，您可以查看，但不能作出决定` : error.message;
  }
  try {
    const record = await api.record(item.id);
    if (opened === mine) {
      mine.record = record;
    }
  } catch (error) {
    if (opened === mine) {
      showError($('decision-error'), error.message);
    }
  }
  if (opened === mine) {
    render();
  }
}

function close() {
  if (!opened) {
    return;
  }
  clearTimeout(opened.renewTimer);
  if (opened.mine) {
    api.release(opened.item.id).catch(() => {});
  }
  opened = null;
  clearPane();
}

async function decide(verdict, reason = '', comment = '') {
  if (!opened || !opened.mine || busy) {
    return;
  }
  const current = opened;
  busy = true;
  render();
  showError($('decision-error'), '');
  try {
    await api.decide(current.item.id, { verdict, reason, comment });
    clearTimeout(current.renewTimer);
    opened = null;
    clearPane(`已${verdict}：患者 ${current.item.patientId || ''}。按 Enter 打开下一张`);
    onDecided(current.item.id);
  } catch (error) {
    if (opened === current) {
      if (error.status === 409) {
        current.mine = false;
        current.heldMessage = error.message;
      }
      showError($('decision-error'), error.message);
    }
  } finally {
    busy = false;
    if (opened === current) {
      render();
    }
  }
}

async function loadReasons() {
  const select = $('return-reason');
  try {
    reasons = await api.returnReasons();
  } catch (error) {
    reasons = [];
    showError($('return-error'), `无法读取退回原因列表：${error.message}`);
  }
  select.replaceChildren(el('option', { value: '' }, '请选择退回原因'),
    ...reasons.map((reason) => el('option', { value: reason.code || reason.display }, reason.display)));
}

function showReturnForm() {
  if ($('decide-return').disabled) {
    return;
  }
  $('return-form').hidden = false;
  $('return-reason').value = '';
  $('return-comment').value = '';
  showError($('return-error'), '');
  $('return-reason').focus();
  $('return-form').scrollIntoView({ block: 'nearest' });
}

function hideReturnForm() {
  $('return-form').hidden = true;
}

function submitReturn(event) {
  if (event) {
    event.preventDefault();
  }
  const reason = $('return-reason').value;
  const comment = $('return-comment').value.trim();
  if (!reason) {
    showError($('return-error'), '请选择退回原因');
    $('return-reason').focus();
    return;
  }
  // "其他" says nothing by itself: the doctor needs the words.
  if (reason === 'other' && !comment) {
    showError($('return-error'), '选择“其他”时请填写说明');
    $('return-comment').focus();
    return;
  }
  hideReturnForm();
  decide('退回', reason, comment);
}

// The keys of an opened prescription; true when the key was taken.
function key(event) {
  if (!opened) {
    return false;
  }
  if (!$('return-form').hidden) {
    if (event.key === 'Escape') {
      hideReturnForm();
      return true;
    }
    if (event.key === 'Enter' && event.ctrlKey) {
      submitReturn();
      return true;
    }
    return false;
  }
  if (event.ctrlKey) {
    return false;
  }
  if (event.key === 'Escape') {
    close();
    return true;
  }
  const letter = event.key.toLowerCase();
  if (letter === 'p' && !$('decide-pass').disabled) {
    decide('通过');
    return true;
  }
  if (letter === 'd' && !$('decide-double').disabled) {
    decide('双签通过');
    return true;
  }
  if (letter === 'r' && !$('decide-return').disabled) {
    showReturnForm();
    return true;
  }
  if (/^[1-9]$/.test(event.key)) {
    toggleFinding(Number(event.key) - 1);
    return true;
  }
  return false;
}

let wired = false;

export const review = {
  start(callbacks) {
    onDecided = callbacks.decided;
    if (!wired) {
      wired = true;
      $('decide-pass').addEventListener('click', () => decide('通过'));
      $('decide-double').addEventListener('click', () => decide('双签通过'));
      $('decide-return').addEventListener('click', showReturnForm);
      $('decide-close').addEventListener('click', close);
      $('record-more-findings').addEventListener('click', loadMoreFindings);
      $('return-form').addEventListener('submit', submitReturn);
      $('return-cancel').addEventListener('click', hideReturnForm);
      for (const id of ['return-reason', 'return-comment']) {
        $(id).addEventListener('input', () => showError($('return-error'), ''));
      }
    }
    clearPane();
    loadReasons();
  },
  open,
  close,
  isOpen: (id) => Boolean(opened && opened.item.id === id),
  key,
};
