// A minimal W3C WebDriver client over fetch: only what the tests use.

/** An error answer of the driver; `error` is the W3C error code, e.g. "no such window". */
export class WebDriverError extends Error {
  /** @param {number} status @param {string} error @param {string} message @param {string} [command] */
  constructor(status, error, message, command) {
    super(`${command ? `${command}: ` : ''}${error}: ${message}`);
    this.name = 'WebDriverError';
    this.status = status;
    this.error = error;
    this.driverMessage = message;
  }
}

/**
 * @param {string} baseUrl
 * @param {string} method
 * @param {string} path
 * @param {unknown} [body]
 * @param {number} [timeoutMs]
 * @param {AbortSignal} [signal] gives up early, e.g. when the program is already gone
 */
async function request(baseUrl, method, path, body, timeoutMs = 60000, signal) {
  const command = `${method} ${path}`;
  let res;
  try {
    res = await fetch(baseUrl + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: signal ? AbortSignal.any([signal, AbortSignal.timeout(timeoutMs)]) : AbortSignal.timeout(timeoutMs),
    });
  } catch (err) {
    if (signal?.aborted) throw signal.reason;
    const why = err?.name === 'TimeoutError' ? `no answer within ${timeoutMs} ms` : err?.cause?.message ?? err?.message;
    throw new WebDriverError(0, 'driver unreachable', String(why), command);
  }
  const text = await res.text();
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new WebDriverError(res.status, 'invalid answer', text.slice(0, 500), command);
  }
  const value = parsed?.value;
  // Only the status marks an error: a script's own result may well have an `error` key.
  if (!res.ok) {
    throw new WebDriverError(res.status, value?.error ?? 'unknown error', value?.message ?? text.slice(0, 500), command);
  }
  return value;
}

/** GET /status of a driver. @param {string} baseUrl @returns {Promise<{ready: boolean, message?: string}>} */
export function driverStatus(baseUrl) {
  return request(baseUrl, 'GET', '/status', undefined, 2000);
}

/** One session of a W3C WebDriver. */
export class Session {
  /** @param {string} baseUrl @param {string} id @param {Record<string, any>} capabilities */
  constructor(baseUrl, id, capabilities) {
    this.baseUrl = baseUrl;
    this.id = id;
    this.capabilities = capabilities;
    this.deleted = false;
  }

  /**
   * POST /session.
   * @param {string} baseUrl
   * @param {Record<string, any>} capabilities the whole `capabilities` object ({alwaysMatch, firstMatch})
   * @param {number} [timeoutMs]
   * @param {AbortSignal} [signal]
   */
  static async create(baseUrl, capabilities, timeoutMs = 60000, signal) {
    const value = await request(baseUrl, 'POST', '/session', { capabilities }, timeoutMs, signal);
    return new Session(baseUrl, value.sessionId, value.capabilities);
  }

  /** @param {string} method @param {string} path @param {unknown} [body] @param {number} [timeoutMs] */
  cmd(method, path, body, timeoutMs) {
    return request(this.baseUrl, method, `/session/${this.id}${path}`, body, timeoutMs);
  }

  async delete(timeoutMs = 20000) {
    if (this.deleted) return;
    this.deleted = true;
    await request(this.baseUrl, 'DELETE', `/session/${this.id}`, undefined, timeoutMs);
  }

  /** @param {{script?: number, pageLoad?: number, implicit?: number}} timeouts */
  setTimeouts(timeouts) {
    return this.cmd('POST', '/timeouts', timeouts);
  }

  /** Runs a function body synchronously in the current window. @param {string} script @param {unknown[]} [args] */
  executeSync(script, args = []) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }

  /** Runs a function body that calls its last argument with the result. @param {string} script @param {unknown[]} [args] */
  executeAsync(script, args = []) {
    return this.cmd('POST', '/execute/async', { script, args });
  }

  /** @returns {Promise<string[]>} */
  windowHandles() {
    return this.cmd('GET', '/window/handles');
  }

  /** @returns {Promise<string>} */
  windowHandle() {
    return this.cmd('GET', '/window');
  }

  /** @param {string} handle */
  switchToWindow(handle) {
    return this.cmd('POST', '/window', { handle });
  }

  /** @returns {Promise<string>} */
  title() {
    return this.cmd('GET', '/title');
  }

  /** @returns {Promise<string>} */
  url() {
    return this.cmd('GET', '/url');
  }

  /** @returns {Promise<{x: number, y: number, width: number, height: number}>} */
  windowRect() {
    return this.cmd('GET', '/window/rect');
  }

  /** @returns {Promise<string>} */
  pageSource() {
    return this.cmd('GET', '/source');
  }

  /** Base64 PNG of the current window. @returns {Promise<string>} */
  screenshot() {
    return this.cmd('GET', '/screenshot');
  }

  /**
   * The first element matching `value`; throws "no such element" when there is none.
   * @param {'css selector' | 'xpath' | 'link text'} using @param {string} value @returns {Promise<string>} its element id
   */
  async findElement(using, value) {
    const found = await this.cmd('POST', '/element', { using, value });
    return found[ELEMENT_KEY];
  }

  /** @param {string} id */
  elementClick(id) {
    return this.cmd('POST', `/element/${id}/click`, {});
  }

  /** Types `text` into the element as key presses (it gets the focus first). @param {string} id @param {string} text */
  elementSendKeys(id, text) {
    return this.cmd('POST', `/element/${id}/value`, { text });
  }

  /** @param {string} id */
  elementClear(id) {
    return this.cmd('POST', `/element/${id}/clear`, {});
  }
}

/** The key under which W3C WebDriver returns element references. */
const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';
