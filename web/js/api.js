// Calls to the service's workbench API: JSON in and out, the session's
// anti-forgery token on every request that changes something.

let csrfToken = '';
let onSignedOut = () => {};

export class ApiError extends Error {
  constructor(status, body) {
    super((body && body.error) || `服务返回错误（HTTP ${status}）`);
    this.status = status;
    this.body = body || {};
  }
}

export function setCsrfToken(token) {
  csrfToken = token || '';
}

// Called when the service no longer knows the session (expired, signed out elsewhere).
export function whenSignedOut(callback) {
  onSignedOut = callback;
}

export async function call(method, path, body) {
  const headers = { Accept: 'application/json' };
  if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
  }
  if (method !== 'GET' && csrfToken) {
    headers['X-Pylo-CSRF'] = csrfToken;
  }
  let response;
  try {
    response = await fetch(path, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
      credentials: 'same-origin',
      cache: 'no-store',
    });
  } catch {
    throw new ApiError(0, { error: '无法连接审方服务，请检查网络' });
  }
  if (response.status === 204) {
    return null;
  }
  const text = await response.text();
  let parsed = null;
  if (text) {
    try {
      parsed = JSON.parse(text);
    } catch {
      throw new ApiError(response.status, { error: `服务返回了无法读取的内容（HTTP ${response.status}）` });
    }
  }
  if (!response.ok) {
    const error = new ApiError(response.status, parsed);
    if (response.status === 401 && path !== '/v1/workbench/session') {
      onSignedOut(error.message);
    }
    throw error;
  }
  return parsed;
}

export const api = {
  session: () => call('GET', '/v1/workbench/session'),
  signIn: (name, password) => call('POST', '/v1/workbench/session', { name, password }),
  signOut: () => call('DELETE', '/v1/workbench/session'),
  queue: (limit) => call('GET', `/v1/workbench/queue?limit=${limit}`),
  record: (id, offset = 0) => call('GET', `/v1/workbench/records/${encodeURIComponent(id)}?offset=${offset}`),
  hold: (id) => call('POST', `/v1/workbench/records/${encodeURIComponent(id)}/hold`),
  release: (id) => call('DELETE', `/v1/workbench/records/${encodeURIComponent(id)}/hold`),
  decide: (id, decision) => call('POST', `/v1/workbench/records/${encodeURIComponent(id)}/decision`, decision),
  returnReasons: () => call('GET', '/v1/workbench/return-reasons'),
  stats: (from, to) => call('GET', `/v1/workbench/stats?${new URLSearchParams({ from, to })}`),
};

export function statsCsvUrl(from, to, table) {
  return `/v1/workbench/stats?${new URLSearchParams({ from, to, format: 'csv', table })}`;
}
