// The public tables page: the day's daily race table on top (earlier days
// by its arrows), the six tables (mode x skill), today or all time, with
// each game's replay to watch or download, and a form that sends replays.
// Names are only ever set as text.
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
    if (last.status === 'verified') {
      show();
      if (daily.date) showDaily(daily.date === daily.today ? null : daily.date);
    }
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

  // --- the daily race ------------------------------------------------------
  // The server names today's date (its clock, UTC); the arrows step a day
  // back or forward, never past today.  While today is shown, the time left
  // until the next UTC day counts down.
  const DAY_MS = 86400000;
  const dailyRows = document.getElementById('daily-rows');
  const dailyNote = document.getElementById('daily-note');
  const dailyAbout = document.getElementById('daily-about');
  const dailyDate = document.getElementById('daily-date');
  const dailyPrev = document.getElementById('daily-prev');
  const dailyNext = document.getElementById('daily-next');
  const FIRST_DAILY = '2026-01-01';
  const daily = { today: null, date: null, asked: 0, rolled: null };
  const shiftDate = (date, days) =>
    new Date(Date.parse(date + 'T00:00:00Z') + days * DAY_MS).toISOString().slice(0, 10);
  const label = (list, value) => (list.find((x) => x[0] === value) || [value, value])[1];

  function timeLeft() {
    if (!daily.today || daily.date !== daily.today) return '';
    const left = Math.max(0, Math.ceil((DAY_MS - (Date.now() % DAY_MS)) / 1000));
    const two = (n) => String(n).padStart(2, '0');
    return two(Math.floor(left / 3600)) + ':' + two(Math.floor(left / 60) % 60) + ':' + two(left % 60) +
      ' left today (UTC)';
  }

  async function showDaily(date) {
    const ask = ++daily.asked;
    dailyNote.textContent = 'Loading…';
    let t = null;
    try {
      const r = await fetch('/api/daily/' + (date || 'today'), { cache: 'no-store' });
      if (r.ok) t = await r.json();
    } catch (e) { /* shown below */ }
    if (ask !== daily.asked) return;
    if (!t || !Array.isArray(t.entries)) {
      dailyRows.textContent = '';
      dailyNote.textContent = 'The daily table cannot be read just now.';
      return;
    }
    if (!date) daily.today = t.date;
    daily.date = t.date;
    dailyDate.textContent = t.date;
    dailyPrev.disabled = t.date <= FIRST_DAILY;
    dailyNext.disabled = t.date >= daily.today;
    dailyAbout.textContent = label(MODES, t.mode) + ', ' + label(SKILLS, t.skill) + '. ' + timeLeft();
    renderRows(dailyRows, t.entries);
    dailyNote.textContent = t.entries.length ? '' : 'No verified daily games for this day yet.';
    document.getElementById('daily-table').dataset.shown = t.date;
  }
  dailyPrev.addEventListener('click', () => { if (daily.date) showDaily(shiftDate(daily.date, -1)); });
  dailyNext.addEventListener('click', () => {
    if (!daily.date) return;
    const next = shiftDate(daily.date, 1);
    showDaily(next >= daily.today ? null : next);
  });
  setInterval(() => {
    if (!daily.date) return;
    // Past midnight the new day's (empty) table takes over.
    // Asked once a browser day, so that a browser clock ahead of the
    // server's does not ask every second until the server's day turns.
    const now = new Date().toISOString().slice(0, 10);
    if (daily.date === daily.today && now > daily.today && daily.rolled !== now) {
      daily.rolled = now;
      showDaily(null);
      return;
    }
    const about = dailyAbout.textContent;
    const cut = about.indexOf('. ');
    if (cut >= 0) dailyAbout.textContent = about.slice(0, cut + 2) + timeLeft();
  }, 1000);

  window.velkarisTables = { renderRows, show, showDaily };
  showDaily(null);
  show();
})();
