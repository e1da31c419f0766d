#!/usr/bin/python3
"""The public tables page and the game page as velkaris-server serves them,
in headless Chromium.

Starts velkaris-server on a free port of 127.0.0.1 with a scratch SQLite
database, the web build's site and the run tree, sends real replays
(tests/server/replays) through the API and waits for their verdicts.  Then:
the front page is the tables page and each tab shows its own verified
games; a name is always shown as text (the page's own row renderer is given
a name made of markup); a replay sent through the page's form goes from
"queued" to "verified" under a token the page made and kept; Watch opens
the game page, which fetches that replay and plays it (the canvas keeps
changing); a game that entered the player's high scores is offered and
sent, and one that could not be sent waits in the outbox for the next load.
The form tries again after a 429 (once its Retry-After is over) or a 503
and shows a 422 once; the page shows its token only when asked and takes
one from elsewhere.

Exit status: 0 passed, 1 failed, 77 when chromium, chromedriver, the site
(with its tables page), the server or the run tree is missing.
"""
import argparse
import hashlib
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)
sys.path.insert(0, HERE)
# The page test's skip and states; importing it skips this test too when
# python3-selenium is missing.
from browser_test import STATE_PLAYING, skip  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402


def wait_for(what, test, seconds=20):
    end = time.time() + seconds
    while True:
        value = test()
        if value:
            return value
        if time.time() > end:
            raise AssertionError('timed out waiting for ' + what)
        time.sleep(0.1)


def http(base, method, path, body=None, headers=None):
    request = urllib.request.Request(base + path, data=body, method=method, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=10) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()
    except OSError:
        return 0, b''


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--site', default=os.path.join(TOP, 'build-web', 'site'))
    parser.add_argument('--data', default=os.path.join(TOP, 'build', 'data'))
    parser.add_argument('--server', default=os.path.join(TOP, 'build', 'server', 'velkaris-server'))
    parser.add_argument('--replays', default=os.path.join(TOP, 'tests', 'server', 'replays'))
    args = parser.parse_args()

    if not shutil.which('chromium') or not shutil.which('chromedriver'):
        skip('chromium and chromedriver are needed (apt-get install chromium chromium-driver)')
    if not os.path.isfile(os.path.join(args.site, 'tables.html')):
        skip('no site with the tables page in ' + args.site + ' (./velkaris.sh web builds it)')
    if not os.access(args.server, os.X_OK):
        skip('no velkaris-server at ' + args.server)
    if not os.path.isdir(os.path.join(args.data, 'bscript')):
        skip('no run tree at ' + args.data)

    started = time.time()
    scratch = tempfile.mkdtemp(prefix='velkaris-tables-')
    server = driver = None
    failures = []

    def check(ok, what):
        print(('ok: ' if ok else 'FAILED: ') + what)
        if not ok:
            failures.append(what)

    try:
        for attempt in range(5):  # the port may be taken between the look and the bind
            port = free_port()
            log = open(os.path.join(scratch, 'server.log'), 'wb')
            server = subprocess.Popen([args.server, 'serve', '--db', 'sqlite:' + os.path.join(scratch, 'scores.db'),
                                       '--listen', '127.0.0.1:%d' % port, '--site', args.site, '--data', args.data],
                                      stdout=log, stderr=subprocess.STDOUT)
            base = 'http://127.0.0.1:%d' % port
            end = time.time() + 15
            while server.poll() is None and time.time() < end and \
                    http(base, 'GET', '/api/tables/classic/easy')[0] != 200:
                time.sleep(0.1)
            if server.poll() is None:
                break
        check(http(base, 'GET', '/api/tables/classic/easy')[0] == 200, 'the server answers')
        if failures:
            return 1

        # Three games through the API, each under its player's token.
        ids = {}
        for name in ('classic-easy-ANN-604.rpl', 'classic-easy-BO-380.rpl', 'adrenaline-easy-CY-682.rpl'):
            with open(os.path.join(args.replays, name), 'rb') as f:
                player = name.split('-')[2]
                status, body = http(base, 'POST', '/api/replays', f.read(), {'X-Velkaris-Token': 'token-of-' + player})
            check(status == 202, 'the server takes ' + name + ' (%d)' % status)
            ids[name] = json.loads(body)['id']

        def verdict(rid):
            status, body = http(base, 'GET', '/api/replays/%d' % rid)
            return json.loads(body)['status'] if status == 200 else 'queued'
        wait_for('the verdicts', lambda: all(verdict(i) != 'queued' for i in ids.values()), 60)
        check(all(verdict(i) == 'verified' for i in ids.values()), 'the three games are verified')
        print('server and verdicts after %.1f s' % (time.time() - started))

        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which('chromium')
        for flag in ('--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                     '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage', '--window-size=1000,800',
                     '--autoplay-policy=no-user-gesture-required', '--user-data-dir=' + os.path.join(scratch, 'profile')):
            options.add_argument(flag)
        driver = webdriver.Chrome(service=Service(shutil.which('chromedriver')), options=options)
        js = driver.execute_script

        # --- the front page: the tables ---------------------------------------
        driver.get(base + '/')
        check('public tables' in driver.title, 'the front page is the tables page ("%s")' % driver.title)

        def table(mode, skill, period):
            for box, value in (('modes', mode), ('skills', skill), ('periods', period)):
                driver.find_element(By.CSS_SELECTOR, '#%s button[data-value="%s"]' % (box, value)).click()
            shown = mode + '/' + skill + '/' + period
            wait_for('the table ' + shown, lambda: js('return document.getElementById("table").dataset.shown') == shown)
            return js('''return Array.from(document.querySelectorAll("#rows tr"), (tr) =>
                           Array.from(tr.cells, (td) => td.textContent));''')

        easy = table('classic', 'easy', 'all')
        check([r[:3] for r in easy] == [['1', 'ANN', '604'], ['2', 'BO', '380']],
              'Classic Easy lists both games in score order: %s' % easy)
        check(all(r[5] == 'WatchDownload' and len(r[4]) == 10 for r in easy), 'each row has its date, Watch and Download')
        check(table('classic', 'hard', 'all') == [], 'Classic Hard is empty')
        today = table('adrenaline', 'easy', 'today')
        check([r[1:3] for r in today] == [['CY', '682']], "today's Adrenaline Easy has CY's game: %s" % today)
        link = js('return document.querySelector("#rows tr a[download]").getAttribute("href")')
        check(link == '/api/replays/%d/file' % ids['adrenaline-easy-CY-682.rpl'], 'Download links the replay file')
        with open(os.path.join(args.replays, 'adrenaline-easy-CY-682.rpl'), 'rb') as f:
            check(http(base, 'GET', link)[1] == f.read(), 'the Download link gives the bytes sent')
        # A phone's width: the table still fits, with no sideways scrolling.
        driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                               {'width': 360, 'height': 740, 'deviceScaleFactor': 1, 'mobile': True})
        wide = wait_for('the narrow layout', lambda: js('return innerWidth === 360 && [document.documentElement.scrollWidth,'
                                                       ' document.getElementById("table").getBoundingClientRect().right]'))
        check(wide[0] <= 360 and wide[1] <= 360, 'the page fits 360 pixels (%s)' % wide)
        driver.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})

        # Names are text: markup in one stays characters on the screen.
        crafted = '<img src=x onerror="window.hacked=1"><script>window.hacked=2</script>'
        cell = js('''const body = document.createElement("tbody");
                     document.getElementById("table").appendChild(body);
                     velkarisTables.renderRows(body, [{rank: 1, name: arguments[0], score: 5, height: 7, id: 9,
                                                       verified_at: "2026-01-02T03:04:05Z"}]);
                     const td = body.rows[0].cells[1];
                     const out = [td.textContent, td.children.length, td.innerHTML];
                     return new Promise((done) => setTimeout(() => { body.remove(); done(out); }, 300));''', crafted)
        check(cell[0] == crafted and cell[1] == 0 and '&lt;' in cell[2] and js('return window.hacked') is None,
              'a name made of markup is shown as text')

        # --- sending a replay through the form ---------------------------------
        form_replay = os.path.join(args.replays, 'arcade-easy-VWZNEBK-6.rpl')
        driver.find_element(By.ID, 'file').send_keys(form_replay)
        seen = set()

        def settled():
            text = js('const li = document.querySelector("#uploads li"); return li ? li.textContent : ""')
            for word in ('queued', 'verified', 'refused'):
                if word in text:
                    seen.add(word)
            return 'verified' in text or 'refused' in text
        wait_for('the upload\'s verdict', settled, 60)
        check('verified' in seen, 'the form upload reaches "verified" (went through %s)' % sorted(seen))
        token = js('return localStorage.getItem("velkaris-token")')
        check(token is not None and len(token) == 32 and all(c in '0123456789abcdef' for c in token),
              'the page made and kept a token')
        arcade = table('arcade', 'easy', 'all')
        check([r[1:3] for r in arcade] == [['VWZNEBK', '6']], 'the sent game is in its table: %s' % arcade)

        # The server's answers as the form meets them: 429 (Retry-After: 1)
        # and 503 are tried again, a 422 is final and said once.  The page's
        # fetch answers the first POST so, then goes to the server.
        def form_answer(status, headers, replay):
            js("""const real = window.realFetch || (window.realFetch = window.fetch.bind(window));
                  const status = arguments[0], headers = arguments[1];
                  window.posts = 0;
                  window.fetch = (url, init) => {
                    if (!init || init.method !== 'POST' || ++window.posts > 1) return real(url, init);
                    return Promise.resolve(new Response(JSON.stringify({error: 'answered ' + status}),
                        {status, headers: Object.assign({'Content-Type': 'application/json'}, headers)}));
                  };""", status, headers)
            driver.find_element(By.ID, 'file').send_keys(os.path.join(args.replays, replay))
            return lambda: js('const li = document.querySelector("#uploads li");'
                              'return [li ? li.textContent : "", window.posts]')
        for status, headers in ((429, {'Retry-After': '1'}), (503, {})):
            line = form_answer(status, headers, 'classic-easy-BO-380.rpl')
            text = wait_for('the %d answer' % status, lambda: 'not sent' in line()[0] and line())
            check('answered %d' % status in text[0] and 'trying again' in text[0],
                  'a %d keeps the file for later: "%s"' % (status, text[0]))
            if status == 429:
                done = wait_for('the retry after 1 s', lambda: 'verified' in line()[0] and line(), 20)
                check(done[1] == 2, 'after the pause it is sent again and verified (%d posts)' % done[1])
                check(js('return velkarisPublic.pauseLeft()') == 0, 'the pause is over')
            js('window.fetch = window.realFetch; document.querySelector("#uploads li").remove()')
        line = form_answer(422, {}, 'classic-easy-BO-380.rpl')
        wait_for('the 422 answer', lambda: 'refused' in line()[0])
        time.sleep(1.5)
        check(line() == ['classic-easy-BO-380.rpl: refused: answered 422', 1],
              'a 422 is final, shown once and not sent again: %s' % line())
        driver.get(base + '/tables.html')
        wait_for('the page again', lambda: js('return !!document.getElementById("token-show")'))

        # The daily race on top: today's table (the server's UTC day) with the
        # time left until the next, the arrow back to the day before and
        # forward again, never past today.
        today = time.strftime('%Y-%m-%d', time.gmtime())
        daily_shown = lambda: js('return document.getElementById("daily-table").dataset.shown || ""')
        wait_for("today's daily table", lambda: daily_shown() == today)
        about = js('return document.getElementById("daily-about").textContent')
        check('left today (UTC)' in about, 'the daily race shows the time left: "%s"' % about)
        check(js('return document.getElementById("daily-next").disabled'), 'no daily table after today')
        driver.find_element(By.ID, 'daily-prev').click()
        yesterday = time.strftime('%Y-%m-%d', time.gmtime(time.time() - 86400))
        wait_for('the day before', lambda: daily_shown() == yesterday)
        check('left today' not in js('return document.getElementById("daily-about").textContent'),
              'an earlier day shows no time left')
        driver.find_element(By.ID, 'daily-next').click()
        wait_for('today again', lambda: daily_shown() == today)

        # The token: hidden until asked, then the one the page sends; one
        # from elsewhere (velkaris-sim's 64 digits, any case) replaces it,
        # the old one kept aside; text that is not a token changes nothing.
        def shown():
            return js('const t = document.getElementById("token"); return t.hidden ? null : t.textContent')
        check(shown() is None, 'the token is hidden until asked')
        driver.find_element(By.ID, 'token-show').click()
        check(shown() == token, 'Show my token shows the token the page sends')
        entry = driver.find_element(By.ID, 'token-text')
        entry.send_keys('not a token')
        driver.find_element(By.CSS_SELECTOR, '#token-import button').click()
        note = js('return document.getElementById("token-note").textContent')
        check('not a token' in note and js('return localStorage.getItem("velkaris-token")') == token,
              'a text that is not a token is refused: "%s"' % note)
        other = 'ABCDEF0123456789' * 4
        entry.clear()
        entry.send_keys(other)
        driver.find_element(By.CSS_SELECTOR, '#token-import button').click()
        check(js('return localStorage.getItem("velkaris-token")') == other.lower() and shown() == other.lower(),
              'a token from elsewhere is taken and shown')
        check(js('return localStorage.getItem("velkaris-token-previous")') == token, 'the one replaced is kept aside')
        js('localStorage.setItem("velkaris-token", arguments[0])', token)

        # --- Watch: the game page plays the server's replay --------------------
        table('classic', 'easy', 'all')
        driver.find_element(By.LINK_TEXT, 'Watch').click()
        wait_for('the game page', lambda: 'watch=%d' % ids['classic-easy-ANN-604.rpl'] in driver.current_url)
        state = lambda: js('return window.velkaris ? window.velkaris.state() : 0')
        wait_for('the playback', lambda: state() == STATE_PLAYING and
                 'Playing' in js('return document.getElementById("status").textContent'), 40)

        def canvas():
            return hashlib.sha1(js('return document.getElementById("screen").toDataURL()').encode()).hexdigest()
        frames = {canvas()}
        end = time.time() + 5
        while len(frames) < 3 and time.time() < end:
            time.sleep(0.3)
            frames.add(canvas())
        check(len(frames) >= 3, 'the replay plays: the canvas changes (%d pictures)' % len(frames))
        check(not js('return FS.readdir("/player").some((n) => /^replay[0-9]$/.test(n))'),
              "a watched replay takes none of the player's replay slots")
        check(js('return velkaris.server()') and not js('return document.getElementById("public").hidden'),
              'the game page knows its server and links the tables')

        # --- a game that entered the high scores: offered, then sent --------
        # The game writes the entry's file; here the test writes it, as the
        # game would, with a replay the server verifies.
        def new_entry(entry, replay):
            with open(os.path.join(args.replays, replay), 'rb') as f:
                data = list(f.read())
            js('try { FS.mkdir("/player/HiScore"); } catch (e) {}'
               'FS.writeFile("/player/HiScore/" + arguments[0], new Uint8Array(arguments[1]));', entry, data)

        def public():
            return js('return document.getElementById("public").textContent')
        new_entry('are01', 'arcade-easy-VWZNEBK-6.rpl')
        offer = wait_for('the offer', lambda: js('return document.querySelector("#public .offer")'))
        check('entered your high scores' in offer.text and 'Send to the public tables' in offer.text,
              'a game that entered the high scores is offered: "%s"' % offer.text)
        driver.find_element(By.XPATH, '//button[text()="Always send"]').click()
        wait_for('the offered game sent', lambda: 'VWZNEBK' in public() and 'verified' in public())
        check(js('return localStorage.getItem("velkaris-send")') == 'always', '"Always send" is remembered')

        # The network down: the next game is sent at once (no offer), fails,
        # and waits in the outbox until the page is loaded again.
        js('window.fetch = () => Promise.reject(new TypeError("offline"))')
        new_entry('ade01', 'adrenaline-easy-CY-682.rpl')
        wait_for('the failed send', lambda: 'not sent' in public())
        check(js('return document.querySelector("#public .offer")') is None, 'with "Always send" nothing is asked')
        check(len(json.loads(js('return localStorage.getItem("velkaris-outbox")') or '[]')) == 1,
              'the game that could not be sent is in the outbox')
        driver.get(base + '/index.html')
        wait_for('the outbox sent', lambda: 'from before: verified' in public(), 30)
        check(js('return localStorage.getItem("velkaris-outbox")') == '[]', 'the outbox is emptied once sent')
    except AssertionError as e:
        check(False, str(e))
    finally:
        if driver:
            driver.quit()
        if server:
            server.terminate()
            try:
                server.wait(10)
            except subprocess.TimeoutExpired:
                server.kill()
        if failures:
            with open(os.path.join(scratch, 'server.log'), 'rb') as f:
                sys.stdout.write(f.read().decode(errors='replace')[-3000:])
        shutil.rmtree(scratch, ignore_errors=True)
    print('%.1f s' % (time.time() - started))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
