// The public tables of a Velkaris score server, for the pages that talk to
// one (tables.html, and index.html when the server serves it): the
// player's token, sending a replay and following its verdict.
'use strict';

window.velkarisPublic = (function () {
  const TOKEN = 'velkaris-token';

  // The player's token: made once in this browser, 32 hex digits, and sent
  // with every replay so that the name stays this player's.
  function token() {
    let t = null;
    try { t = localStorage.getItem(TOKEN); } catch (e) { /* storage refused */ }
    if (t && /^[0-9a-f]{32}$/.test(t)) return t;
    const bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    t = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
    try { localStorage.setItem(TOKEN, t); } catch (e) { /* kept for this page only */ }
    return t;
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
  // it; rejects with {retry: true} when it may take it later (no network,
  // 5xx) and {retry: false, message} when it refused it.
  async function send(bytes) {
    let r;
    try {
      r = await fetch('/api/replays', {
        method: 'POST', body: bytes,
        headers: { 'Content-Type': 'application/octet-stream', 'X-Velkaris-Token': token() },
      });
    } catch (e) {
      throw { retry: true, message: 'the server could not be reached' };
    }
    let body = {};
    try { body = await r.json(); } catch (e) { /* no JSON */ }
    if (r.status >= 500) throw { retry: true, message: body.error || 'the server is busy (' + r.status + ')' };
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

  return { token, present, send, follow, verdict };
})();
