// The page around the game: the canvas, the keyboard and a gamepad, Web
// Audio, the player's files in IndexedDB, replay downloads and uploads.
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
    const fit = (width) => {
      let s = 1;
      while (320 * (s + 1) <= width && 240 * (s + 1) <= room) ++s;
      return s;
    };
    // The key legend stands beside the canvas, leaving it 260 pixels of the
    // width, unless that would shrink the canvas below twice its size: then
    // the canvas takes the width and the legend goes below it.
    const s = full ? fit(window.innerWidth) : Math.max(fit(window.innerWidth - 260), Math.min(fit(window.innerWidth), 2));
    canvas.style.width = 320 * s + 'px';
    canvas.style.height = 240 * s + 'px';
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
  // Keys held when the page loses the focus are let go.
  window.addEventListener('blur', () => { for (const s of Object.values(keys)) queue.push(s); });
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
  let lastSignature = '';
  let syncing = false, syncAgain = false;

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
      a.download = name.replace('/', '-');
      a.addEventListener('click', () => {
        const data = FS.readFile(f.path);
        a.href = URL.createObjectURL(new Blob([data], { type: 'application/octet-stream' }));
      });
      filesBox.appendChild(a);
    }
  }

  // --- replays from files --------------------------------------------------
  function loadReplay(file) {
    file.arrayBuffer().then((data) => {
      const bytes = new Uint8Array(data);
      const slot = Number(slotChoice.value);
      const at = Module._malloc(bytes.length || 1);
      Module.HEAPU8.set(bytes, at);
      const ok = Module._web_store_replay(at, bytes.length, slot);
      Module._free(at);
      if (!ok) {
        say(file.name + ' is not a Velkaris replay; nothing was changed.', true);
        return;
      }
      say(Module._web_play_replay(slot) ? 'Playing ' + file.name + ' from slot ' + slot + '.'
                                        : file.name + ' is in slot ' + slot + '; play it from the main menu.', true);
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
      started = true;
      over = false;
      again.hidden = true;
      view.classList.remove('ended');
      showLegend();
      canvas.focus();
      if (!awake) say(keeping ? 'Press a key (or click) for sound.'
                              : 'This browser has no IndexedDB: you can play, but nothing will be kept. Press a key for sound.');
      else if (!keeping) say('This browser has no IndexedDB: you can play, but nothing will be kept.');
    },
    // After the frames of each animation frame: write the player's files
    // through to IndexedDB as soon as anything in the folder changed.
    webAfterFrames() {
      const files = playerFiles();
      const signature = files.map((f) => f.path + ':' + f.size + ':' + f.time).join('|');
      if (signature === lastSignature) return;
      lastSignature = signature;
      sync();
      showFiles(files);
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
  window.velkaris = {
    state: () => (started ? Module._web_game_state() : 0),
    idle: () => !syncing,
    sound: () => (audio ? audio.state : 'none'),
  };

  const script = document.createElement('script');
  script.src = 'velkaris.js';
  script.onerror = () => say('The game could not be loaded.');
  document.body.appendChild(script);
})();
