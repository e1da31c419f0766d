// The public tables of a Velkaris score server, for the pages that talk to
// one (tables.html, and index.html when the server serves it): the
// player's token, sending a replay and following its verdict.
'use strict';

window.velkarisPublic = (function () {
  const TOKEN = 'velkaris-token', PREVIOUS = 'velkaris-token-previous', RETRY_AT = 'velkaris-retry-at';
  // A player's token: 32 hex digits as this page makes them, or 64 as
  // velkaris-sim does (a player may bring either here).
  const TOKEN_FORM = /^(?:[0-9a-f]{32}|[0-9a-f]{64})$/;

  const stored = (key) => { try { return localStorage.getItem(key); } catch (e) { return null; } };
  const store = (key, value) => { try { localStorage.setItem(key, value); } catch (e) { /* not kept */ } };

  // The player's token: made once in this browser and sent with every
  // replay, so that the names their games claim stay this player's.
  let own = null;
  function token() {
    const t = stored(TOKEN);
    if (t && TOKEN_FORM.test(t)) return t;
    if (own) return own;
    const bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    own = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
    store(TOKEN, own);  // kept for this page only if storage is refused
    return own;
  }

  // Takes a token from elsewhere (another browser, velkaris-sim token) in
  // place of this browser's, which is kept aside.  False, changing
  // nothing, for text that is not a token.
  function importToken(text) {
    const t = String(text || '').replace(/\s+/g, '').toLowerCase();
    if (!TOKEN_FORM.test(t)) return false;
    const was = token();
    if (was !== t) store(PREVIOUS, was);
    store(TOKEN, t);
    own = t;
    return true;
  }

  // Seconds left of a pause the server asked for (429 with Retry-After);
  // 0 when none.
  function pauseLeft() {
    const until = Number(stored(RETRY_AT) || 0);
    const left = Math.ceil((until - Date.now()) / 1000);
    return left > 0 && left <= 86400 ? left : 0;
  }

  // Whether the page is served by a score server: one cheap table read
  // that answers JSON.  A static site answers 404 (or HTML).
  let found = null;
  function present() {
    if (!found) {
      found = fetch('/api/tables/classic/easy?period=today', { cache: 'no-store' })
        .then((r) => r.ok && /json/.test(r.headers.get('Content-Type') || '') ? r.json() : null)
        .then((body) => !!(body && Array.isArray(body.entries)))
        .catch(() => false);
    }
    return found;
  }

  // Sends a replay's bytes.  Resolves to {id, status} when the server took
  // it; rejects with {retry: true, message, after} when it may take it later
  // (no network, 429, 5xx: after is the seconds to wait first) and with
  // {retry: false, message} when it turned it away for good (any other
  // 4xx).  No game is sent during a pause the server asked for.
  async function send(bytes) {
    const left = pauseLeft();
    if (left) throw { retry: true, after: left, message: 'the server asked for a pause of ' + left + ' s' };
    let r;
    try {
      r = await fetch('/api/replays', {
        method: 'POST', body: bytes,
        headers: { 'Content-Type': 'application/octet-stream', 'X-Velkaris-Token': token() },
      });
    } catch (e) {
      throw { retry: true, after: 30, message: 'the server could not be reached' };
    }
    let body = {};
    try { body = await r.json(); } catch (e) { /* no JSON */ }
    if (r.status === 429) {
      const header = (r.headers.get('Retry-After') || '').trim();
      const after = /^[0-9]{1,6}$/.test(header) ? Math.min(Math.max(Number(header), 1), 86400) : 60;
      store(RETRY_AT, String(Date.now() + after * 1000));
      throw { retry: true, after, message: (body.error || 'too many uploads') + '; the server asks for a pause of ' + after + ' s' };
    }
    if (r.status >= 500) throw { retry: true, after: 30, message: body.error || 'the server is busy (' + r.status + ')' };
    if (!r.ok || !body.id) throw { retry: false, message: body.error || 'refused (' + r.status + ')' };
    return { id: body.id, status: body.status };
  }

  // Asks for a replay's verdict until it has one: onStatus(status, reason)
  // with "queued" and then "verified" or "refused".  Resolves to the last
  // answer.
  async function follow(id, onStatus, every = 1000) {
    for (;;) {
      let body = null;
      try {
        const r = await fetch('/api/replays/' + encodeURIComponent(id), { cache: 'no-store' });
        if (r.ok) body = await r.json();
      } catch (e) { /* try again */ }
      if (body) {
        onStatus(body.status, body.reason || '', body);
        if (body.status !== 'queued') return body;
      }
      await new Promise((done) => setTimeout(done, every));
    }
  }

  // The line a person reads for a verdict.
  function verdict(status, reason) {
    return status === 'refused' ? 'refused: ' + (reason || 'no reason given') : status;
  }

  return { token, importToken, pauseLeft, present, send, follow, verdict };
})();
