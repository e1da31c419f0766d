// The public tables page: the six tables (mode x skill), today or all
// time, with each game's replay to watch or download, and a form that
// sends replays.  Names are only ever set as text.
'use strict';

(function () {
  const pub = window.velkarisPublic;
  const MODES = [['classic', 'Classic'], ['arcade', 'Arcade'], ['adrenaline', 'Adrenaline']];
  const SKILLS = [['easy', 'Easy'], ['hard', 'Hard']];
  const PERIODS = [['all', 'All time'], ['today', 'Today']];
  const rows = document.getElementById('rows');
  const note = document.getElementById('note');
  const choice = { mode: 'classic', skill: 'easy', period: 'all' };

  // The choice survives a reload in the address: #arcade/hard/today.
  const parts = location.hash.slice(1).split('/');
  if (MODES.some((m) => m[0] === parts[0])) choice.mode = parts[0];
  if (SKILLS.some((s) => s[0] === parts[1])) choice.skill = parts[1];
  if (PERIODS.some((p) => p[0] === parts[2])) choice.period = parts[2];

  function tabs(box, key, list) {
    for (const [value, label] of list) {
      const b = document.createElement('button');
      b.type = 'button';
      b.setAttribute('role', 'tab');
      b.dataset.value = value;
      b.textContent = label;
      b.addEventListener('click', () => { choice[key] = value; show(); });
      box.appendChild(b);
    }
  }
  tabs(document.getElementById('modes'), 'mode', MODES);
  tabs(document.getElementById('skills'), 'skill', SKILLS);
  tabs(document.getElementById('periods'), 'period', PERIODS);

  function link(text, href, download) {
    const a = document.createElement('a');
    a.textContent = text;
    a.href = href;
    if (download) a.download = download;
    return a;
  }

  // One row per entry: rank, name, score, height, date, Watch, Download.
  function renderRows(body, entries) {
    body.textContent = '';
    for (const e of entries) {
      const tr = body.insertRow();
      tr.dataset.id = e.id;
      const cell = (text, cls) => {
        const td = tr.insertCell();
        td.textContent = text;
        if (cls) td.className = cls;
        return td;
      };
      cell(e.rank);
      cell(e.name, 'name');
      cell(e.score);
      cell(e.height, 'height');
      cell(String(e.verified_at || '').slice(0, 10), 'date');
      const links = cell('', 'links');
      const id = encodeURIComponent(e.id);
      links.append(link('Watch', 'index.html?watch=' + id),
                   link('Download', '/api/replays/' + id + '/file', 'velkaris-' + e.id + '.rpl'));
    }
  }

  let asked = 0;
  async function show() {
    location.replace('#' + choice.mode + '/' + choice.skill + '/' + choice.period);
    for (const b of document.querySelectorAll('.tabs button')) {
      const key = b.parentNode.id === 'modes' ? 'mode' : b.parentNode.id === 'skills' ? 'skill' : 'period';
      b.setAttribute('aria-selected', String(choice[key] === b.dataset.value));
    }
    const ask = ++asked;
    note.textContent = 'Loading…';
    let entries = null;
    try {
      const r = await fetch('/api/tables/' + choice.mode + '/' + choice.skill + '?period=' + choice.period,
                            { cache: 'no-store' });
      if (r.ok) entries = (await r.json()).entries;
    } catch (e) { /* shown below */ }
    if (ask !== asked) return;  // a later choice is on its way
    if (!Array.isArray(entries)) {
      rows.textContent = '';
      note.textContent = 'The tables cannot be read just now.';
      return;
    }
    renderRows(rows, entries);
    note.textContent = entries.length ? '' : 'No verified games here yet.';
    document.getElementById('table').dataset.shown = choice.mode + '/' + choice.skill + '/' + choice.period;
  }

  // --- sending replays -------------------------------------------------------
  const uploads = document.getElementById('uploads');
  const drop = document.getElementById('drop');
  const picker = document.getElementById('file');

  // Sends one file and follows its verdict on its line.  A file turned away
  // for good (a 4xx other than 429) shows its reason once; one the server
  // could not take now (no network, 429, 5xx) is sent again once the wait
  // is over, while the page stays open.
  async function upload(file, li) {
    if (!li) {
      li = document.createElement('li');
      uploads.prepend(li);
    }
    const line = (text, cls) => { li.textContent = file.name + ': ' + text; li.className = cls || ''; };
    line('sending…');
    let sent;
    try {
      sent = await pub.send(await file.arrayBuffer());
    } catch (e) {
      if (e && e.retry) {
        const after = Math.max(e.after || 30, 1);
        line('not sent (' + e.message + '); trying again in ' + after + ' s', 'queued');
        setTimeout(() => upload(file, li), after * 1000);
      } else {
        line('refused: ' + (e && e.message ? e.message : e), 'refused');
      }
      return;
    }
    li.dataset.id = sent.id;
    const last = await pub.follow(sent.id, (status, reason) => line(pub.verdict(status, reason), status));
    if (last.status === 'verified') show();
  }
  picker.addEventListener('change', () => {
    for (const f of picker.files) upload(f);
    picker.value = '';
  });
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('over');
    for (const f of e.dataTransfer.files) upload(f);
  });
  document.getElementById('upload').addEventListener('submit', (e) => e.preventDefault());

  // --- the player's token ----------------------------------------------------
  // Shown only when asked (it is the key to the player's names), and taken
  // from elsewhere so that a player keeps their names on another machine.
  const tokenText = document.getElementById('token');
  const tokenShow = document.getElementById('token-show');
  const tokenNote = document.getElementById('token-note');
  tokenShow.addEventListener('click', () => {
    tokenText.hidden = !tokenText.hidden;
    tokenText.textContent = tokenText.hidden ? '' : pub.token();
    tokenShow.textContent = tokenText.hidden ? 'Show my token' : 'Hide my token';
  });
  document.getElementById('token-import').addEventListener('submit', (e) => {
    e.preventDefault();
    const input = document.getElementById('token-text');
    if (pub.importToken(input.value)) {
      input.value = '';
      tokenNote.textContent = 'This browser now sends your games under the token given.';
      tokenNote.className = 'verified';
      if (!tokenText.hidden) tokenText.textContent = pub.token();
    } else {
      tokenNote.textContent = 'That is not a token: a token is 32 or 64 digits 0-9 and letters a-f.';
      tokenNote.className = 'refused';
    }
  });

  window.velkarisTables = { renderRows, show };
  show();
})();
