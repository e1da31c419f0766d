#!/usr/bin/python3
"""The page in headless Chromium, played from the keyboard.

Serves build-web/site on a free port of 127.0.0.1, opens it in Debian's
chromium through chromedriver, waits for the title, reaches the main menu,
lowers the effects volume in the options, starts a Classic game and holds
thrust for two seconds.  Screenshots of the canvas (title.png, menu.png,
game.png in the folder given by --shots, a scratch folder by default) are
checked pixel by pixel: the title is drawn, the menu's black text is there,
the playfield shows the level picture's colours with the ship and its
particles over them, and the heads-up display is drawn where the native
game draws it (velkaris-sim, --sim, draws the reference).  Then the page is
reloaded and the lowered volume must still be in force.

It also plays as a newcomer would: reads the key legend, opens Start Game
with Enter and leaves it with Escape, resumes from the pause menu with
Escape, pauses on the window's blur, sees a replay's download link named
for a person and the status line clear itself, plays a first game with no
name set, types a name on the keyboard and finds it in the table's link and in the entry's and the
replay's header, then ends the game with Exit and starts it again with
"Play again".  The start-up notes must stay out of the browser's console.

Exit status: 0 passed, 1 failed, 77 when chromium, chromedriver or the site
is missing.
"""
import argparse
import base64
import functools
import http.server
import os
import shutil
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)

STATE_TITLE, STATE_PLAYING, STATE_MAIN_MENU, STATE_START_MENU, STATE_OPTIONS_MENU = 1, 2, 9, 10, 11
STATE_ENTER_NAME, STATE_HIGH_SCORES = 15, 16
DEFAULT_SFX_VOLUME_PROBE = 'return Module._web_effects_volume()'
STATUS = 'return document.getElementById("status").textContent'


def skip(why):
    print('SKIPPED: ' + why)
    sys.exit(77)


try:
    from selenium import webdriver
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import Select
    from selenium.webdriver.chrome.service import Service
except ImportError:
    skip('python3-selenium is missing')


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map, **{'.wasm': 'application/wasm'})

    def log_message(self, *args):
        pass


def read_bmp_colours(path):
    """The (r, g, b) colours of an uncompressed 16- or 24-bit BMP as the 16-bit screen shows them."""
    with open(path, 'rb') as f:
        data = f.read()
    offset, = struct.unpack_from('<I', data, 10)
    width, height, _, bits, compression = struct.unpack_from('<iiHHI', data, 18)
    colours = set()
    row = ((width * bits + 31) // 32) * 4
    for y in range(abs(height)):
        base = offset + y * row
        for x in range(width):
            if bits == 24:  # as the game shows it: 5-6-5, widened again
                b, g, r = data[base + 3 * x:base + 3 * x + 3]
                r, g, b = r >> 3, g >> 2, b >> 3
                r, g, b = r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2
            elif bits == 16:
                v, = struct.unpack_from('<H', data, base + 2 * x)
                if compression == 3:  # 5-6-5
                    r, g, b = v >> 11, (v >> 5) & 63, v & 31
                    r, g, b = r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2
                else:  # 5-5-5
                    r, g, b = (v >> 10) & 31, (v >> 5) & 31, v & 31
                    r, g, b = r << 3 | r >> 2, g << 3 | g >> 2, b << 3 | b >> 2
            else:
                return colours
            colours.add((r, g, b))
    return colours


class Page:
    def __init__(self, driver):
        self.driver = driver

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def state(self):
        return self.js('return window.velkaris ? window.velkaris.state() : 0')

    def wait_for(self, what, test, seconds=30):
        end = time.time() + seconds
        while time.time() < end:
            if test():
                return
            time.sleep(0.05)
        raise AssertionError('timed out waiting for ' + what + ' (state %s, status "%s")'
                             % (self.state(), self.js('return document.getElementById("status").textContent')))

    def press(self, key, hold=0.15):
        ActionChains(self.driver).key_down(key).perform()
        time.sleep(hold)
        ActionChains(self.driver).key_up(key).perform()
        time.sleep(0.15)

    def pixels(self):
        """The canvas as 320 x 240 (r, g, b) tuples, row by row."""
        data = self.js('''
            const c = document.getElementById('screen');
            const d = c.getContext('2d').getImageData(0, 0, 320, 240).data;
            let s = '';
            for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
            return btoa(s);''')
        raw = base64.b64decode(data)
        return [tuple(raw[i:i + 3]) for i in range(0, len(raw), 3)]

    def shot(self, folder, name):
        png = self.js('return document.getElementById("screen").toDataURL("image/png").split(",")[1]')
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(base64.b64decode(png))
        return self.pixels()


def read_bmp_pixels(path):
    """A 24-bit BMP's pixels as (r, g, b), top row first."""
    with open(path, 'rb') as f:
        data = f.read()
    offset, = struct.unpack_from('<I', data, 10)
    width, height = struct.unpack_from('<ii', data, 18)
    row = ((width * 24 + 31) // 32) * 4
    pixels = []
    for y in range(abs(height)):
        base = offset + (abs(height) - 1 - y if height > 0 else y) * row
        pixels += [tuple(reversed(data[base + 3 * x:base + 3 * x + 3])) for x in range(width)]
    return pixels


def native_game_screen(sim, data, scratch, clock):
    """The screen of a Classic game's frame 80, drawn by the native runner."""
    tree = os.path.join(scratch, 'native%d' % clock)
    shutil.copytree(data, tree)
    shot = tree + '.bmp'
    subprocess.run([sim, 'run', '--dir', tree, '--start', 'classic', '--frames', '80', '--clock', str(clock),
                    '--shot', '80:' + shot],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return read_bmp_pixels(shot)


def native_replay(sim, data, scratch):
    """A Classic game recorded by the native runner (tools/cross/games)."""
    tree = os.path.join(scratch, 'recording')
    shutil.copytree(data, tree)
    for name in ('Velkaris.cfg', 'replay0'):
        if os.path.exists(os.path.join(tree, name)):
            os.remove(os.path.join(tree, name))
    subprocess.run([sim, 'run', '--dir', tree, '--start', 'classic', '--clock', '1000', '--frames', '1600',
                    '--keys', os.path.join(TOP, 'tools', 'cross', 'games', 'classic.keys'), '--until-game-over'],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return os.path.join(tree, 'replay0')


def region(px, x0, y0, x1, y1):
    return [px[y * 320 + x] for y in range(y0, y1) for x in range(x0, x1)]


def open_browser(site, scratch):
    """Serves site on a free port of 127.0.0.1 and starts headless Chromium
    with a new profile in scratch; returns the driver, server and address."""
    server = Server(('127.0.0.1', 0), functools.partial(QuietHandler, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = 'http://127.0.0.1:%d/' % server.server_address[1]
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which('chromium')
    for flag in ('--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update', '--disable-sync',
                 '--disable-dev-shm-usage', '--window-size=1000,900', '--autoplay-policy=no-user-gesture-required',
                 '--user-data-dir=' + os.path.join(scratch, 'profile')):
        options.add_argument(flag)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})  # console.log too
    return webdriver.Chrome(service=Service(shutil.which('chromedriver')), options=options), server, url


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--site', default=os.path.join(TOP, 'build-web', 'site'))
    parser.add_argument('--data', default=os.path.join(TOP, 'build', 'data'))
    parser.add_argument('--sim', default=os.path.join(TOP, 'build', 'velkaris-sim'))
    parser.add_argument('--shots', default=None)
    args = parser.parse_args()

    chromium = shutil.which('chromium')
    chromedriver = shutil.which('chromedriver')
    if not chromium or not chromedriver:
        skip('chromium and chromedriver are needed (apt-get install chromium chromium-driver)')
    if not os.path.isfile(os.path.join(args.site, 'index.html')):
        skip('no site in ' + args.site + ' (./velkaris.sh web builds it)')

    scratch = tempfile.mkdtemp(prefix='velkaris-browser-')
    shots = args.shots or scratch
    os.makedirs(shots, exist_ok=True)
    driver, server, url = open_browser(args.site, scratch)
    failures = []

    def check(ok, what):
        print(('ok: ' if ok else 'FAILED: ') + what)
        if not ok:
            failures.append(what)

    try:
        page = Page(driver)
        started = time.time()
        driver.get(url)
        page.wait_for('the title', lambda: page.state() == STATE_TITLE)
        print('title after %.2f s' % (time.time() - started))
        time.sleep(0.5)
        title = page.shot(shots, 'title.png')
        check(len(set(title)) > 20, 'the title picture is drawn (%d colours)' % len(set(title)))

        page.wait_for('the main menu', lambda: page.state() == STATE_MAIN_MENU, 15)
        time.sleep(0.5)
        menu = page.shot(shots, 'menu.png')
        black = sum(1 for p in region(menu, 0, 0, 320, 240) if p == (0, 0, 0))
        check(black > 300, 'the main menu has its black text (%d black pixels)' % black)
        # A static site has no score server: no public tables, no offer to send.
        check(page.js('return document.getElementById("public").hidden && !velkaris.server()'),
              'a static site shows nothing of the public tables')

        # The key legend beside the canvas comes from the game's key table.
        legend = page.js('return document.getElementById("legend").innerText')
        check('Thrust' in legend and 'X, Left Ctrl, Tab' in legend and 'Escape, Backspace' in legend
              and 'Return, Enter, Space' in legend, 'the key legend names the keys: %r' % legend)
        check(page.js('return document.activeElement === document.getElementById("screen") && '
                      'getComputedStyle(document.getElementById("screen")).outlineStyle === "none"'),
              'the canvas has the focus, without an outline')
        check(page.js('return !!document.querySelector("link[rel=icon]") && '
                      'fetch("favicon.png").then((r) => r.ok && r.headers.get("content-type") === "image/png")'),
              'the page has its icon')

        # The keyboard's menu keys: Enter confirms, Escape goes back.
        page.press(Keys.ENTER)
        page.wait_for('Start Game by Enter', lambda: page.state() == STATE_START_MENU, 5)
        page.press(Keys.ESCAPE)
        page.wait_for('the main menu by Escape', lambda: page.state() == STATE_MAIN_MENU, 5)
        check(True, 'Enter opens Start Game and Escape comes back')

        # Options: the effects volume, row 1, held left for half a second.
        volume_before = page.js(DEFAULT_SFX_VOLUME_PROBE)
        page.press(Keys.ARROW_DOWN)
        page.press('x')
        page.wait_for('the options', lambda: page.state() == STATE_OPTIONS_MENU, 5)
        page.press(Keys.ARROW_DOWN)
        page.press(Keys.ARROW_LEFT, hold=0.5)
        volume_set = page.js(DEFAULT_SFX_VOLUME_PROBE)
        check(volume_set < volume_before, 'the effects volume went down from %d to %d' % (volume_before, volume_set))
        for _ in range(4):
            page.press(Keys.ARROW_DOWN)
        page.press('x')
        page.wait_for('the main menu again', lambda: page.state() == STATE_MAIN_MENU, 5)

        # Start game, Classic, thrust for two seconds.
        page.press('x')
        page.press('x')
        page.wait_for('a Classic game', lambda: page.state() == STATE_PLAYING, 5)

        # Return pauses; Escape resumes, and the game runs on.
        page.press(Keys.RETURN)
        page.wait_for('the pause menu', lambda: page.js('return Module._web_paused()') == 1, 5)
        page.press(Keys.ESCAPE)
        time.sleep(0.3)
        check(page.state() == STATE_PLAYING and page.js('return Module._web_paused()') == 0,
              'Escape resumes from the pause menu and the game runs on')
        # The window's blur pauses the game too, and its focus back resumes
        # nothing: Escape does.
        page.js('window.dispatchEvent(new Event("blur"))')
        page.wait_for('the pause menu on blur', lambda: page.js('return Module._web_paused()') == 1, 5)
        page.js('window.dispatchEvent(new Event("focus"))')
        time.sleep(0.3)
        check(page.js('return Module._web_paused()') == 1, 'the blur pauses the game and the focus back resumes nothing')
        page.press(Keys.ESCAPE)
        time.sleep(0.3)

        ActionChains(driver).key_down('x').perform()
        time.sleep(2.0)
        game = page.shot(shots, 'game.png')
        ActionChains(driver).key_up('x').perform()

        level = set()
        images = os.path.join(args.data, 'Images')
        for name in os.listdir(images):
            if name.endswith('.bmp') and name not in ('Title.bmp', 'BottomBar.bmp', 'keyback.bmp', 'keyok.bmp'):
                level |= read_bmp_colours(os.path.join(images, name))
        field = region(game, 0, 0, 320, 225)
        from_level = sum(1 for p in field if p in level)
        check(from_level > len(field) // 4,
              'the playfield shows the level picture\'s colours (%d of %d pixels)' % (from_level, len(field)))
        others = set(p for p in field if p not in level)
        check(len(others) >= 3, 'the ship and its particles are drawn over it (%d other colours)' % len(others))
        # The heads-up display: translucent panels with opaque icons and
        # figures along the bottom.  The native runner draws Classic games
        # over different pictures; the pixels of the strip that agree in all
        # of them are the display's own, and the page must have them too.
        references = [native_game_screen(args.sim, args.data, scratch, clock) for clock in (1000, 2000, 3000, 4000)]
        strip = [(x, y) for y in range(225, 240) for x in range(320)]
        own = [(x, y) for x, y in strip if len(set(r[y * 320 + x] for r in references)) == 1]
        same = sum(1 for x, y in own if game[y * 320 + x] == references[0][y * 320 + x])
        check(len(own) > 150 and same > 0.8 * len(own),
              'the heads-up display is drawn (%d of its %d own pixels as natively)' % (same, len(own)))

        # The setting outlives a reload: it was written through to IndexedDB.
        page.wait_for('the files to be written', lambda: page.js('return window.velkaris.idle()'), 10)
        driver.refresh()
        page.wait_for('the title after the reload', lambda: page.state() == STATE_TITLE)
        volume_after = page.js(DEFAULT_SFX_VOLUME_PROBE)
        check(volume_after == volume_set,
              'the effects volume after the reload is %d (set %d, was %d)' % (volume_after, volume_set, volume_before))

        # Replays from files: one that is not a replay is refused and
        # changes nothing; a native recording goes into slot 3 and plays.
        page.wait_for('the main menu after the reload', lambda: page.state() == STATE_MAIN_MENU, 15)
        picker = driver.find_element(By.ID, 'picker')
        junk = os.path.join(scratch, 'not-a-replay')
        with open(junk, 'wb') as f:
            f.write(b'this is no replay\n' * 20)
        picker.send_keys(junk)
        page.wait_for('the refusal', lambda: 'not a Velkaris replay' in page.js(STATUS), 5)
        check(page.state() == STATE_MAIN_MENU and not page.js('return FS.analyzePath("/player/replay3").exists'),
              'a file that is not a replay is refused: "%s"' % page.js(STATUS))
        Select(driver.find_element(By.ID, 'slot')).select_by_visible_text('3')
        picker.send_keys(native_replay(args.sim, args.data, scratch))
        page.wait_for('the playback', lambda: page.state() == STATE_PLAYING, 5)
        check('Playing' in page.js(STATUS), 'a native replay loaded from a file plays: "%s"' % page.js(STATUS))
        # A hidden tab: the playback waits, never paused, and the sound
        # with the music is held until the tab is shown again.
        hide = ('Object.defineProperty(document, "hidden", {configurable: true, get: () => %s});'
                'document.dispatchEvent(new Event("visibilitychange"));')
        sound_before = page.js('return window.velkaris.sound()')
        page.js(hide % 'true')
        page.wait_for('the sound to be held', lambda: page.js('return window.velkaris.sound()') == 'suspended', 5)
        hidden_paused = page.js('return Module._web_paused()')
        page.js(hide % 'false')
        page.wait_for('the sound again', lambda: page.js('return window.velkaris.sound()') == 'running', 5)
        seen = (sound_before, hidden_paused, page.state(), page.js('return Module._web_paused()'))
        check(seen == ('running', 0, STATE_PLAYING, 0),
              'a hidden tab holds the sound and lets the playback wait unpaused (sound, paused, state, paused: %r)'
              % (seen,))
        page.wait_for('the status line to clear', lambda: page.js(STATUS) == '', 10)
        check(True, 'the status line clears itself')
        links = page.js('return [...document.querySelectorAll("#files a")].map((a) => a.textContent)')
        check(any(t.startswith('Replay slot 3: Classic Easy ') for t in links),
              'the replay\'s download link is named for a person: %r' % links)
        page.press(Keys.ESCAPE)
        page.wait_for('the main menu after the playback', lambda: page.state() == STATE_MAIN_MENU, 5)

        # A first game by a player who never set a name: flown straight up
        # into the rock, it scores and enters the empty table; the name
        # keyboard opens first (taking no key for 1.5 s), the name is typed,
        # and it is in the table and the replay.
        page.press(Keys.ENTER)
        page.press(Keys.ENTER)
        page.wait_for('a first game', lambda: page.state() == STATE_PLAYING, 5)
        ActionChains(driver).key_down('x').perform()
        page.wait_for('the game to end', lambda: page.state() != STATE_PLAYING, 30)
        ActionChains(driver).key_up('x').perform()
        page.wait_for('the name keyboard', lambda: page.state() == STATE_ENTER_NAME, 30)
        page.shot(shots, 'name.png')
        time.sleep(1.8)
        page.press('a')
        page.press('b')
        page.press('c')
        page.press(Keys.BACK_SPACE)              # taken back
        page.press(Keys.RETURN)                  # OK
        page.wait_for('the table', lambda: page.state() == STATE_HIGH_SCORES, 5)
        page.wait_for('the entry\'s link', lambda: page.js(
            'return [...document.querySelectorAll("#files a")].some((a) => a.textContent.startsWith("Classic Easy #1"))'), 5)
        links = page.js('return [...document.querySelectorAll("#files a")].map((a) => a.textContent)')
        entry = [t for t in links if t.startswith('Classic Easy #1: ')]
        check(len(entry) == 1 and entry[0].endswith(' (AB)'), 'the table\'s entry is named AB: %r' % links)
        name = page.js('return Array.from(FS.readFile("/player/HiScore/cle01").slice(16, 24))')
        same = page.js('const a = FS.readFile("/player/HiScore/cle01"), b = FS.readFile("/player/replay0");'
                       'return a.length === b.length && a.every((x, i) => x === b[i])')
        check(bytes(name) == b'AB\0\0\0\0\0\0' and same,
              'the entry and the replay carry the name in their header: %r' % bytes(name))

        # Exit: the page dims the game and offers to play again.  The table
        # after a game takes no key for 1.5 s.
        time.sleep(1.8)
        page.press(Keys.ESCAPE)
        page.wait_for('the main menu after the table', lambda: page.state() == STATE_MAIN_MENU, 5)
        page.press(Keys.ARROW_UP)
        page.press(Keys.RETURN)
        page.wait_for('the end', lambda: page.js('return !document.getElementById("again").hidden'), 5)
        check('ended' in page.js('return document.getElementById("view").className'), 'the ended game is dimmed')
        driver.find_element(By.ID, 'again').click()
        page.wait_for('the title again', lambda: page.state() == STATE_TITLE, 10)
        check(page.js('return document.getElementById("again").hidden'), 'Play again starts the game again')
        check(page.js(STATUS) == '', 'Play again clears "Velkaris has ended."')
        console = ' '.join(e.get('message', '') for e in driver.get_log('browser'))
        check('Serial Cable' not in console and 'Background Image' not in console,
              'the start-up notes stay out of the console')
    finally:
        logs = []
        try:
            logs = driver.get_log('browser')
        except Exception:
            pass
        driver.quit()
        server.shutdown()
        if failures:
            for entry in logs[-20:]:
                print('  browser: ' + entry.get('message', ''))
        if not args.shots:
            shutil.rmtree(scratch, ignore_errors=True)
    print('browser test: ' + ('passed' if not failures else '%d checks failed' % len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
