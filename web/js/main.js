// The workbench's entry: who is signed in, which page shows, the keys.
import { api, setCsrfToken, whenSignedOut } from './api.js';
import { $, el, showError } from './dom.js';
import { queueView } from './queue.js';
import { statsView } from './stats.js';

const roleTexts = { pharmacist: '药师', auditor: '审计', admin: '管理员' };
const views = { queue: queueView, stats: statsView };
const mayUse = {
  queue: ['pharmacist', 'admin'],
  stats: ['auditor', 'admin'],
};

let account = null;
let current = null;
let lastInput = Date.now();
let idleTimer = null;

// The queue's polling would keep the session alive on an unattended workstation:
// without a key or a click for the account's idle time, the page signs out itself.
function watchIdle() {
  clearInterval(idleTimer);
  lastInput = Date.now();
  const idleMilliseconds = Math.max(1, Number(account.idleMinutes) || 30) * 60000;
  idleTimer = setInterval(() => {
    if (account && Date.now() - lastInput >= idleMilliseconds) {
      signOut('长时间未操作，已自动退出，请重新登录');
    }
  }, 15000);
}

function helpLine(view) {
  const parts = [];
  for (const [keys, text] of view.keys) {
    parts.push(el('span', {}, ...keys.map((key) => el('kbd', {}, key)), ` ${text}`));
  }
  const line = $('help-line');
  line.replaceChildren(...parts.flatMap((part, i) => (i ? ['　·　', part] : [part])));
  line.hidden = parts.length === 0;
}

function defaultRoute() {
  return mayUse.queue.includes(account.role) ? 'queue' : 'stats';
}

function route() {
  if (!account) {
    return;
  }
  const wanted = location.hash.replace(/^#\//, '') || defaultRoute();
  const name = views[wanted] ? wanted : defaultRoute();
  if (current && current !== views[name]) {
    current.stop();
  }
  for (const other of Object.keys(views)) {
    $(`nav-${other}`).classList.toggle('current', other === name);
    $(`nav-${other}`).hidden = !mayUse[other].includes(account.role);
  }
  $('sign-in-view').hidden = true;
  $('top-bar').hidden = false;
  if (!mayUse[name].includes(account.role)) {
    $('queue-view').hidden = true;
    $('stats-view').hidden = true;
    $('forbidden-view').hidden = false;
    $('help-line').hidden = true;
    current = null;
    return;
  }
  $('forbidden-view').hidden = true;
  $('queue-view').hidden = name !== 'queue';
  $('stats-view').hidden = name !== 'stats';
  if (current !== views[name]) {
    current = views[name];
    current.start(account);
  }
  helpLine(current);
}

function signedIn(session) {
  account = session;
  setCsrfToken(session.csrf);
  $('account-name').textContent = session.name;
  $('account-role').textContent = roleTexts[session.role] || session.role;
  watchIdle();
  route();
}

function showSignIn(message) {
  clearInterval(idleTimer);
  if (current) {
    current.stop();
    current = null;
  }
  account = null;
  setCsrfToken('');
  document.title = '审方工作台';
  $('top-bar').hidden = true;
  $('help-line').hidden = true;
  for (const id of ['queue-view', 'stats-view', 'forbidden-view']) {
    $(id).hidden = true;
  }
  $('sign-in-view').hidden = false;
  showError($('sign-in-error'), message);
  $('sign-in-password').value = '';
  $(message || !$('sign-in-name').value ? 'sign-in-name' : 'sign-in-password').focus();
}

async function submitSignIn(event) {
  event.preventDefault();
  const button = $('sign-in-submit');
  button.disabled = true;
  showError($('sign-in-error'), '');
  try {
    signedIn(await api.signIn($('sign-in-name').value.trim(), $('sign-in-password').value));
    $('sign-in-password').value = '';
  } catch (error) {
    showError($('sign-in-error'), error.message);
    $('sign-in-password').value = '';
    $('sign-in-password').focus();
  } finally {
    button.disabled = false;
  }
}

async function signOut(message = '') {
  // The view stops first: a poll answered after this must not count as an expired session.
  account = null;
  if (current) {
    current.stop();
    current = null;
  }
  try {
    await api.signOut();
  } catch {
    // Signed out here whatever the service answered; its session ends with the idle timeout.
  }
  showSignIn(message);
}

function onKey(event) {
  if (current && account) {
    current.key(event);
  }
}

async function boot() {
  $('sign-in-form').addEventListener('submit', submitSignIn);
  $('sign-out').addEventListener('click', () => signOut());
  for (const kind of ['keydown', 'pointerdown', 'wheel']) {
    document.addEventListener(kind, () => {
      lastInput = Date.now();
    }, { capture: true, passive: true });
  }
  window.addEventListener('hashchange', route);
  document.addEventListener('keydown', onKey);
  whenSignedOut((message) => {
    if (account) {
      showSignIn(message);
    }
  });
  try {
    signedIn(await api.session());
  } catch (error) {
    showSignIn(error.status === 401 ? '' : error.message);
  }
}

boot();
