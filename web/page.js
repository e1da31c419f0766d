// The page around the game: the canvas, the keyboard and a gamepad, Web
// Audio, the player's files in IndexedDB, replay downloads and uploads;
// when a score server serves the page, games sent to its public tables and
// its replays watched (index.html?watch=ID).
// The game's SDL drivers (web/sdl) call the Module.web* functions below.
'use strict';

(function () {
  const status = document.getElementById('status');
  const canvas = document.getElementById('screen');
  const stage = document.getElementById('stage');
  const filesBox = document.getElementById('files');
  const picker = document.getElementById('picker');
  const slotChoice = document.getElementById('slot');
  const view = document.getElementById('view');
  const again = document.getElementById('again');
  const legend = document.querySelector('#legend dl');
  // A lasting line (a hint, an error) stays; a passing one (a replay that
  // started, a file refused) clears itself after a few seconds.
  let sayTimer = 0;
  const say = (text, passing) => {
    clearTimeout(sayTimer);
    status.textContent = text;
    if (passing) sayTimer = setTimeout(() => { status.textContent = ''; }, 5000);
  };
  const PLAYER = '/player';

  if (typeof WebAssembly !== 'object') {
    say('This browser has no WebAssembly, which Velkaris needs to run.');
    return;
  }
  let keeping = typeof indexedDB === 'object' && indexedDB !== null;
  try { if (keeping) indexedDB.open('velkaris-probe').onerror = () => {}; } catch (e) { keeping = false; }

  // --- the screen ----------------------------------------------------------
  const context = canvas.getContext('2d');
  const image = context.createImageData(320, 240);

  function fitScale() {
    const full = document.fullscreenElement === stage;
    const room = full ? window.innerHeight : window.innerHeight - 90;
    // The game fills the room it has: by whole scales from 2 × up, and
    // below that by any scale (nearest-neighbour, as the canvas is drawn
    // pixelated), never below 1 ×.
    const fit = (width) => {
      const f = Math.min(width / 320, room / 240);
      return f >= 2 ? Math.floor(f) : Math.max(f, 1);
    };
    // The key legend, at its own size, stands beside the canvas, leaving it
    // 260 pixels of the width, unless that would make the canvas smaller
    // than below the legend (up to 2 ×): then the canvas takes the width
    // and the legend goes below it.
    const beside = fit(window.innerWidth - 260);
    const s = full ? fit(window.innerWidth) : (beside >= Math.min(fit(window.innerWidth), 2) ? beside : fit(window.innerWidth));
    canvas.style.width = Math.floor(320 * s) + 'px';
    canvas.style.height = Math.floor(240 * s) + 'px';
  }
  window.addEventListener('resize', fitScale);
  document.addEventListener('fullscreenchange', fitScale);
  fitScale();
  document.getElementById('fullscreen').addEventListener('click', () => {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen();
  });

  // --- the keyboard: SDL 1.2 key symbols -----------------------------------
  const keys = {
    Enter: 13, NumpadEnter: 271, Escape: 27, Tab: 9, Backspace: 8, Space: 32, Delete: 127,
    ArrowUp: 273, ArrowDown: 274, ArrowRight: 275, ArrowLeft: 276,
    Insert: 277, Home: 278, End: 279, PageUp: 280, PageDown: 281,
    ShiftRight: 303, ShiftLeft: 304, ControlRight: 305, ControlLeft: 306, AltRight: 307, AltLeft: 308,
    Minus: 45, Equal: 61, Comma: 44, Period: 46, Slash: 47, Semicolon: 59, Quote: 39,
    BracketLeft: 91, BracketRight: 93, Backslash: 92, Backquote: 96,
  };
  for (let i = 0; i < 26; ++i) keys['Key' + String.fromCharCode(65 + i)] = 97 + i;
  for (let i = 0; i < 10; ++i) keys['Digit' + i] = 48 + i;
  for (let i = 1; i <= 10; ++i) keys['F' + i] = 281 + i;
  const queue = [];
  function onKey(e, down) {
    wakeAudio();
    // Once the game has ended the keys are the page's (Enter or Space on
    // "Play again").
    if (over) return;
    const sym = keys[e.code];
    if (sym === undefined || e.ctrlKey && e.code !== 'ControlLeft' && e.code !== 'ControlRight') return;
    e.preventDefault();
    if (down && e.repeat) return;
    queue.push(sym | (down ? 0x10000 : 0));
  }
  window.addEventListener('keydown', (e) => onKey(e, true));
  window.addEventListener('keyup', (e) => onKey(e, false));
  // Keys held when the page loses the focus are let go, and the game is
  // told: a game pauses, a playback waits until the focus is back.
  window.addEventListener('blur', () => {
    for (const s of Object.values(keys)) queue.push(s);
    if (started) Module._web_set_focus(0);
  });
  window.addEventListener('focus', () => { if (started) Module._web_set_focus(1); });
  canvas.addEventListener('pointerdown', () => { wakeAudio(); canvas.focus(); });

  // --- the gamepad ---------------------------------------------------------
  let pad = null;
  function readPad() {
    pad = null;
    const pads = navigator.getGamepads ? navigator.getGamepads() : [];
    for (const p of pads) if (p && p.connected) { pad = p; break; }
    let held = 0;
    if (pad) pad.buttons.forEach((b, i) => { if (i < 31 && (b.pressed || b.value > 0.5)) held |= 1 << i; });
    return held;
  }
  window.addEventListener('gamepadconnected', wakeAudio);

  // --- sound ---------------------------------------------------------------
  let audio = null, node = null, buffer = 0, awake = false;
  const FRAMES = 2048;
  function wakeAudio() {
    if (awake) return;
    awake = true;
    if (audio) audio.resume();
    if (started) say('');
  }

  let started = false;
  let over = false;
  let lastSignature = null;  // null: the first walk always reports what it found
  let syncing = false, syncAgain = false;
  // Set by every call that can change a file or folder, so that the folder
  // is walked only after one (a walk in every animation frame cost more
  // than a tenth of the page's time in play).  True at first: the first
  // walk takes what start-up wrote.
  let filesTouched = true, watching = false;
  function watchFiles() {
    if (watching) return;
    watching = true;
    for (const name of ['open', 'write', 'close', 'rename', 'unlink', 'rmdir', 'mkdir', 'truncate',
                        'ftruncate', 'symlink', 'utime', 'chmod']) {
      const original = FS[name];
      if (typeof original !== 'function') continue;
      FS[name] = function () { filesTouched = true; return original.apply(this, arguments); };
    }
  }

  function playerFiles() {
    const found = [];
    const walk = (dir) => {
      for (const name of FS.readdir(dir)) {
        if (name === '.' || name === '..') continue;
        const path = dir + '/' + name;
        const st = FS.stat(path);
        if (FS.isDir(st.mode)) walk(path);
        else found.push({ path, size: st.size, time: st.mtime.getTime() });
      }
    };
    walk(PLAYER);
    return found;
  }

  function sync() {
    if (!keeping) return;
    if (syncing) { syncAgain = true; return; }
    syncing = true;
    FS.syncfs(false, (err) => {
      syncing = false;
      if (err) say('Your files could not be saved in this browser: ' + err);
      if (syncAgain) { syncAgain = false; sync(); }
    });
  }

  // What a replay's header says, as a person reads it: "Classic Easy 604
  // (JUDGE)"; null for a file too short to have a header.
  const MODES = ['Classic', 'Arcade', 'Adrenaline'];
  function describe(path) {
    let data;
    try { data = FS.readFile(path); } catch (e) { return null; }
    if (data.length < 52) return null;
    const view = new DataView(data.buffer, data.byteOffset, 52);
    const score = view.getUint32(8, true);
    let name = '';
    for (let i = 16; i < 24 && data[i] !== 0; ++i) name += String.fromCharCode(data[i]);
    const mode = view.getInt32(24, true), skill = view.getInt32(28, true);
    const game = (MODES[mode - 1] || 'Unknown') + ' ' + (skill === 1 ? 'Hard' : 'Easy');
    name = name.trim();
    return { game, score, name, text: game + ' ' + score + (name ? ' (' + name + ')' : '') };
  }
  const TABLES = { cl: 'Classic', ar: 'Arcade', ad: 'Adrenaline' };

  // A download link's name: "Replay slot 3: Arcade Easy 1210 (ACE)" or
  // "Classic Easy #2: 604 (JUDGE)"; the file's own name when its header
  // cannot be read.
  function linkName(name, path) {
    const d = describe(path);
    let m = /^replay(\d)$/.exec(name);
    if (m) return 'Replay slot ' + m[1] + (d ? ': ' + d.text : '');
    m = /^HiScore\/(cl|ar|ad)([eh])(\d\d)$/.exec(name);
    if (m && d) {
      return TABLES[m[1]] + ' ' + (m[2] === 'h' ? 'Hard' : 'Easy') + ' #' + Number(m[3]) + ': ' + d.score +
             (d.name ? ' (' + d.name + ')' : '');
    }
    return name;
  }

  // Download links for every replay slot and high score entry.
  function showFiles(files) {
    filesBox.textContent = '';
    const shown = files.filter((f) => /^(replay\d|HiScore\/(cl|ar|ad)[eh]\d\d)$/.test(f.path.slice(PLAYER.length + 1)));
    shown.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    for (const f of shown) {
      const name = f.path.slice(PLAYER.length + 1);
      const a = document.createElement('a');
      a.textContent = linkName(name, f.path);
      a.href = '#';
      // Saved with the game's own extension, as the public tables' downloads
      // are: "replay3.rpl", "HiScore-cle01.rpl".  Any file is taken back in,
      // by its header, whatever its name.
      a.download = name.replace('/', '-') + '.rpl';
      a.addEventListener('click', () => {
        const data = FS.readFile(f.path);
        a.href = URL.createObjectURL(new Blob([data], { type: 'application/octet-stream' }));
      });
      filesBox.appendChild(a);
    }
  }

  // --- replays from files --------------------------------------------------
  function loadReplay(file, slotAt) {
    return file.arrayBuffer().then((data) => {
      const bytes = new Uint8Array(data);
      const slot = slotAt === undefined ? Number(slotChoice.value) : slotAt;
      const at = Module._malloc(bytes.length || 1);
      Module.HEAPU8.set(bytes, at);
      const ok = Module._web_store_replay(at, bytes.length, slot);
      Module._free(at);
      if (!ok) {
        say(file.name + ' is not a Velkaris replay; nothing was changed.', true);
        return false;
      }
      const playing = Module._web_play_replay(slot);
      if (slot < 0) { if (playing) say('Playing ' + file.name + '.', true); }
      else say(playing ? 'Playing ' + file.name + ' from slot ' + slot + '.'
                       : file.name + ' is in slot ' + slot + '; play it from the main menu.', true);
      return playing ? 'playing' : 'stored';
    });
  }
  picker.addEventListener('change', () => { if (picker.files[0]) loadReplay(picker.files[0]); picker.value = ''; });
  window.addEventListener('dragover', (e) => e.preventDefault());
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    if (e.dataTransfer.files[0]) loadReplay(e.dataTransfer.files[0]);
  });

  // A hidden tab runs no frames: a game pauses, a playback waits, and the
  // sound (the music with it) is held until the tab is shown again.
  let soundHeld = false;
  document.addEventListener('visibilitychange', () => {
    if (started) Module._web_set_hidden(document.hidden ? 1 : 0);
    if (!audio) return;
    if (document.hidden) {
      soundHeld = audio.state === 'running';
      audio.suspend();
    } else if (soundHeld || awake) {
      soundHeld = false;
      audio.resume();
    }
  });

  again.addEventListener('click', () => {
    again.hidden = true;
    view.classList.remove('ended');
    canvas.focus();
    // "Velkaris has ended." no longer holds.
    say('');
    if (!Module._web_restart()) say('Velkaris could not start again. Reload the page to play.');
  });

  // The keys, from the game's own table: "Thrust: X, Left Ctrl, Tab".
  function showLegend() {
    legend.textContent = '';
    for (const line of Module.UTF8ToString(Module._web_key_legend()).split('\n')) {
      const at = line.indexOf(': ');
      if (at < 0) continue;
      const dt = document.createElement('dt'), dd = document.createElement('dd');
      dt.textContent = line.slice(0, at);
      dd.textContent = line.slice(at + 2);
      legend.append(dt, dd);
    }
  }

  window.Module = {
    canvas,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    preRun: [() => {
      FS.mkdir(PLAYER);
      if (!keeping) return;
      FS.mount(IDBFS, {}, PLAYER);
      addRunDependency('player-files');
      FS.syncfs(true, (err) => {
        if (err) { keeping = false; console.warn('IndexedDB: ' + err); }
        removeRunDependency('player-files');
      });
    }],
    // The screen arrives as opaque RGBA, converted by the video driver.
    webPresent(at, w, h) {
      if (w !== 320 || h > 240) return;
      image.data.set(Module.HEAPU8.subarray(at, at + w * h * 4));
      context.putImageData(image, 0, 0);
    },
    webTakeEvent() { return queue.length ? queue.shift() : -1; },
    webPadButtons() { return readPad(); },
    webPadAxis(i) {
      if (!pad || i >= pad.axes.length) return 0;
      return Math.max(-32768, Math.min(32767, Math.round(pad.axes[i] * 32767)));
    },
    webAudioOpen(rate) {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return 0;
      try { audio = new Context({ sampleRate: rate }); } catch (e) { return 0; }
      node = audio.createScriptProcessor(FRAMES, 0, 2);
      buffer = Module._malloc(FRAMES * 4);
      node.onaudioprocess = (e) => {
        Module._web_audio_fill(buffer, FRAMES * 4);
        const s = new Int16Array(Module.HEAPU8.buffer, buffer, FRAMES * 2);
        const left = e.outputBuffer.getChannelData(0), right = e.outputBuffer.getChannelData(1);
        for (let i = 0; i < FRAMES; ++i) {
          left[i] = s[2 * i] / 32768;
          right[i] = s[2 * i + 1] / 32768;
        }
      };
      node.connect(audio.destination);
      if (awake) audio.resume();
      return 1;
    },
    webAudioClose() {
      if (node) node.disconnect();
      if (audio) audio.close();
      node = audio = null;
    },
    webStarted() {
      const first = !started;
      started = true;
      over = false;
      again.hidden = true;
      view.classList.remove('ended');
      showLegend();
      canvas.focus();
      if (!awake) say(keeping ? 'Press a key (or click) for sound.'
                              : 'This browser has no IndexedDB: you can play, but nothing will be kept. Press a key for sound.');
      else if (!keeping) say('This browser has no IndexedDB: you can play, but nothing will be kept.');
      if (first) publicTables.started();
    },
    // After the frames of each animation frame: write the player's files
    // through to IndexedDB as soon as anything in the folder changed.
    webAfterFrames() {
      watchFiles();
      if (!filesTouched) { publicTables.frame(); return; }
      filesTouched = false;
      const files = playerFiles();
      const signature = files.map((f) => f.path + ':' + f.size + ':' + f.time).join('|');
      if (signature !== lastSignature) {
        lastSignature = signature;
        sync();
        showFiles(files);
        publicTables.filesChanged(files);
      }
      publicTables.frame();
    },
    // After "Exit" or "Quit": the last picture dimmed under a button that
    // starts the game again.
    webEnded() {
      over = true;
      view.classList.add('ended');
      again.hidden = false;
      again.focus();
      say('Velkaris has ended.');
    },
  };
  // --- the public tables of the score server that serves the page ---------
  // A game that entered the player's high scores is offered to the server
  // ("Send to the public tables"), or sent at once when the player chose
  // "Always"; one that could not be sent waits in an outbox in
  // localStorage for the next page load.  On a static site (no /api) none
  // of this shows.
  const publicTables = (function () {
    const pub = window.velkarisPublic;
    const CHOICE = 'velkaris-send', OUTBOX = 'velkaris-outbox', OUTBOX_MAX = 20;
    const box = document.getElementById('public');
    const STATE_ENTER_NAME = 15;
    let server = false, seen = null, pending = null;
    const watch = /^[0-9]+$/.test(new URLSearchParams(location.search).get('watch') || '')
      ? new URLSearchParams(location.search).get('watch') : null;

    const stored = (key) => { try { return localStorage.getItem(key); } catch (e) { return null; } };
    const store = (key, value) => { try { localStorage.setItem(key, value); } catch (e) { /* not kept */ } };
    const outbox = () => { try { return JSON.parse(stored(OUTBOX) || '[]'); } catch (e) { return []; } };
    const toText = (bytes) => { let t = ''; for (const b of bytes) t += String.fromCharCode(b); return btoa(t); };
    const fromText = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

    function keep(bytes) {
      const list = outbox();
      const text = toText(bytes);
      if (!list.includes(text)) list.push(text);
      store(OUTBOX, JSON.stringify(list.slice(-OUTBOX_MAX)));
    }

    // Sends one game; says how it went in the box.  Kept for later when
    // the server could not take it now.
    async function send(bytes, what) {
      const line = document.createElement('div');
      line.textContent = what + ': sending…';
      box.appendChild(line);
      try {
        const sent = await pub.send(bytes);
        await pub.follow(sent.id, (status, reason) => { line.textContent = what + ': ' + pub.verdict(status, reason); });
        return true;
      } catch (e) {
        if (e && e.retry) {
          // No network, a pause the server asked for (429) or a server
          // that cannot take games now (5xx): nothing against the game.
          keep(bytes);
          line.textContent = what + ': not sent (' + e.message + '); it will be sent later.';
          later(e.after);
        } else {
          line.textContent = what + ': refused: ' + (e && e.message ? e.message : e);
        }
        return false;
      }
    }

    async function flushOutbox() {
      const list = outbox();
      if (!list.length) return;
      store(OUTBOX, '[]');
      for (const text of list) await send(fromText(text), 'A game kept from before');
    }

    // The outbox is tried again while the page stays open, once the wait
    // is over (the server's Retry-After, else half a minute); the next
    // load tries it too.
    let retry = null;
    function later(seconds) {
      if (retry) return;
      retry = setTimeout(() => { retry = null; flushOutbox(); }, Math.max(seconds || 30, 1) * 1000);
    }

    // What tells one game's file from another: its size and its header.
    const mark = (f) => { try { return f.size + ':' + toText(FS.readFile(f.path).subarray(0, 52)); } catch (e) { return ''; } };
    const isEntry = (f) => /^HiScore\/(cl|ar|ad)[eh]\d\d$/.test(f.path.slice(PLAYER.length + 1));

    function filesChanged(files) {
      const entries = files.filter(isEntry);
      if (!seen) {  // the files the page found at start are not new games
        seen = new Set(entries.map(mark));
        return;
      }
      for (const f of entries) {
        const m = mark(f);
        if (seen.has(m)) continue;
        seen.add(m);
        pending = f.path;  // offered once the name is typed (see frame)
      }
    }

    function offer(path) {
      let bytes;
      try { bytes = FS.readFile(path); } catch (e) { return; }
      bytes = new Uint8Array(bytes);
      const d = describe(path);
      const what = d ? d.text : 'Your game';
      if (stored(CHOICE) === 'always') { send(bytes, what); return; }
      const row = document.createElement('div');
      row.className = 'offer';
      const text = document.createElement('span');
      text.textContent = what + ' entered your high scores. ';
      const button = (label, action) => {
        const b = document.createElement('button');
        b.type = 'button';
        b.textContent = label;
        b.addEventListener('click', () => { row.remove(); action(); canvas.focus(); });
        return b;
      };
      row.append(text,
                 button('Send to the public tables', () => send(bytes, what)),
                 button('Always send', () => { store(CHOICE, 'always'); send(bytes, what); }),
                 button('Not now', () => {}),
                 button('Never ask', () => store(CHOICE, 'never')));
      box.appendChild(row);
    }

    function frame() {
      if (!pending || !started || Module._web_game_state() === STATE_ENTER_NAME) return;
      const path = pending;
      pending = null;
      if (server && stored(CHOICE) !== 'never') offer(path);
    }

    // Plays the server's replay ID (index.html?watch=ID) once the game
    // reaches a menu, through the same path as a picked file.
    async function watchReplay() {
      let bytes;
      try {
        const r = await fetch('/api/replays/' + watch + '/file');
        if (!r.ok) throw new Error(String(r.status));
        bytes = await r.arrayBuffer();
      } catch (e) {
        say('The replay ' + watch + ' could not be fetched (' + e.message + ').');
        return;
      }
      const file = new File([bytes], 'replay ' + watch + ' of the public tables');
      const end = Date.now() + 30000;
      while (Date.now() < end) {
        // Slot -1: kept outside the player's folder, so none of their own
        // replays is overwritten.
        if (await loadReplay(file, -1) !== 'stored') return;
        await new Promise((done) => setTimeout(done, 250));
      }
    }

    function started_() {
      pub.present().then((found) => {
        server = found;
        if (!found) return;
        box.hidden = false;
        const a = document.createElement('a');
        a.href = 'tables.html';
        a.textContent = 'Public tables';
        box.appendChild(a);
        flushOutbox();
      });
      if (watch) watchReplay();
    }

    return { started: started_, filesChanged, frame, server: () => server };
  })();

  window.velkaris = {
    state: () => (started ? Module._web_game_state() : 0),
    idle: () => !syncing,
    sound: () => (audio ? audio.state : 'none'),
    server: () => publicTables.server(),
  };

  const script = document.createElement('script');
  script.src = 'velkaris.js';
  script.onerror = () => say('The game could not be loaded.');
  document.body.appendChild(script);
})();
