// Small helpers for building elements without HTML strings.

export function $(id) {
  return document.getElementById(id);
}

// el('span', {class: 'badge'}, 'text', child, ...): attributes set as attributes, children appended.
export function el(tag, attributes = {}, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === false || value === null || value === undefined) {
      continue;
    }
    element.setAttribute(name, value === true ? '' : String(value));
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) {
      continue;
    }
    element.append(child instanceof Node ? child : String(child));
  }
  return element;
}

export function showError(element, message) {
  element.textContent = message || '';
  element.hidden = !message;
}

// "2026-12-18T01:02:03.456Z" as the workstation's local "12-18 09:02".
export function shortTime(iso) {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) {
    return iso || '';
  }
  const two = (n) => String(n).padStart(2, '0');
  return `${two(date.getMonth() + 1)}-${two(date.getDate())} ${two(date.getHours())}:${two(date.getMinutes())}`;
}

export function fullTime(iso) {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? iso || '' : date.toLocaleString('zh-CN', { hour12: false });
}

// A date as the <input type=date> value, in local time.
export function isoDate(date) {
  const two = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}
