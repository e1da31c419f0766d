"""Drawing a session: its starting files (random settings, replay slots and
high score entries from a pool of replays earlier sessions recorded) and its
control script (menu walks, games, playbacks, the pause menu, the attract
mode, the desktop's keys)."""

import os

from gamefiles import FIELDS, TABLES, entry_name, header, digest, pack_settings, read, write
from running import Hold

# Controls, as velkaris-sim's scripts name them (the console's map: the sim
# runs under SDL's dummy driver).
THRUST = ("x", "x", "x", "left_ctrl", "tab", "joy15", "joy13", "joy10")
LEFT = ("left", "left", "joy2", "joy1")
RIGHT = ("right", "right", "joy6", "joy5")
FINE = ("z", "left_shift", "joy11")
SPECIAL = ("c", "space", "joy14")
UP = ("up", "up", "joy0")
DOWN = ("down", "down", "joy4")
BACK = ("return", "escape", "joy9")
# On a menu a keyboard also confirms with Return, the keypad's Enter or Space,
# and goes back with Escape or Backspace.
CONFIRM = THRUST + ("return", "enter", "space")
MENU_BACK = BACK + ("backspace",)
VOLUME_UP, VOLUME_DOWN = "joy16", "joy17"
ALT, RETURN = "left_alt", "return"


def without_chords(holds):
    return [h for h in holds if not h.chord]


def chords_sound(holds):
    """True when every Alt+Return chord stands alone: no other Alt or Return
    is held in it or within a frame of it, so that taking it out takes out
    exactly what the desktop layer keeps from the game."""
    spans = [(h.start, h.end) for h in holds if h.chord]
    for h in holds:
        if h.chord or h.key not in (ALT, RETURN, "right_alt"):
            continue
        for s, e in spans:
            if h.start <= e and h.end >= s:
                return False
    return True


class ScriptMaker:
    """Draws a plausible session script.  The game is not watched while the
    script is drawn, so a menu walk assumes where the cursor stands; when the
    assumption is wrong the walk does something else, which is also a
    session."""

    def __init__(self, rng, pool_slots):
        self.rng = rng
        self.holds = []
        self.t = 1
        self.chords = 0
        self.pool_slots = pool_slots  # slot -> pool record of the replay placed there

    def hold(self, keys, length, chord=0):
        for k in keys:
            self.holds.append(Hold(k, self.t, self.t + length, chord))

    def tap(self, *keys, hold=None, gap=None):
        r = self.rng
        length = hold if hold is not None else r.choice((1, 2, 3, 4, 6))
        self.hold(keys, length)
        self.t += length + (gap if gap is not None else r.randint(2, 8))

    def wait(self, n):
        self.t += n

    def chord(self):
        """Alt+Return, both down and up in the same frames."""
        self.chords += 1
        length = self.rng.randint(1, 8)
        self.t += 2
        self.hold((ALT, RETURN), length, chord=self.chords)
        self.t += length + 2

    # Menus ------------------------------------------------------------

    def walk(self, n):
        r = self.rng
        for _ in range(n):
            roll = r.random()
            if roll < 0.05:
                self.chord()
            elif roll < 0.12:
                # Fire and a cursor move in the same frame.
                self.tap(r.choice(CONFIRM), r.choice(UP + DOWN))
            else:
                self.tap(r.choice((r.choice(UP), r.choice(DOWN), "left", "right", r.choice(CONFIRM),
                                   r.choice(MENU_BACK), VOLUME_UP, VOLUME_DOWN)))

    def start_game(self, mode=None):
        r = self.rng
        self.tap(r.choice(CONFIRM))           # main menu row 0: the start-game menu
        if mode is None:
            mode = r.randrange(3)
        for i in range(mode):
            if i == mode - 1 and r.random() < 0.25:
                self.tap(r.choice(DOWN), r.choice(CONFIRM))  # the last move and fire together
                return
            self.tap(r.choice(DOWN))
        if r.random() < 0.15:
            self.tap(r.choice(CONFIRM), r.choice(UP + DOWN))
        else:
            self.tap(r.choice(CONFIRM))

    def options(self):
        r = self.rng
        self.tap("down")
        self.tap(r.choice(CONFIRM))
        row = 0
        for _ in range(r.randint(1, 10)):
            roll = r.random()
            if roll < 0.3:
                self.tap(r.choice(("left", "right")), hold=r.randint(1, 40))
            elif roll < 0.6:
                self.tap("down")
                row = (row + 1) % 6
            elif roll < 0.75:
                self.tap("up")
                row = (row - 1) % 6
            elif roll < 0.85 and row == 4:
                self.tap(r.choice(CONFIRM))   # the name keyboard
                for _ in range(r.randint(1, 8)):
                    self.tap(r.choice(("left", "right", "up", "down", "x", "x")))
                if r.random() < 0.5:
                    self.tap(r.choice(MENU_BACK))  # back leaves for the main menu
                    return
                for _ in range(4):
                    self.tap("down")
                for _ in range(9):
                    self.tap("right")
                self.tap("x")                 # OK, back to the options
                row = 0
            else:
                self.walk(1)
        while row != 5:
            self.tap("down")
            row = (row + 1) % 6
        self.tap(r.choice(CONFIRM))

    def hiscores(self):
        r = self.rng
        for _ in range(3):
            self.tap("down")
        self.tap(r.choice(CONFIRM))
        for _ in range(r.randint(0, 6)):
            self.tap(r.choice(("left", "right", "right", "up", "down")))
        if r.random() < 0.7:
            self.tap(r.choice(CONFIRM))       # an entry's playback, or back on row 6
            self.watch(r.randint(50, 1500))
        else:
            self.tap(r.choice(MENU_BACK))

    def replay_row(self, slot):
        for _ in range(4):
            self.tap("down")
        for _ in range(slot):
            self.tap("right")

    def playback(self):
        r = self.rng
        self.replay_row(r.randrange(10))
        self.tap(r.choice(CONFIRM))
        self.watch(r.randint(20, 2500))

    def aimed_playback(self):
        """A playback of a pool replay whose ship is destroyed at known frames,
        with back or button 9 at those frames: the playback step and the
        frame loop's pause check meet there.  Only right after the title,
        where the menu's state is known."""
        r = self.rng
        placed = sorted(self.pool_slots.items(), key=lambda x: x[0])
        with_lives = [(slot, rec) for slot, rec in placed if any(d for _, d in rec["losses"])]
        slot, rec = r.choice(with_lives if with_lives and r.random() < 0.7 else placed)
        self.replay_row(slot)
        fire = self.t
        self.tap(r.choice(THRUST), hold=1, gap=0)
        # The playback's first frame of play is the one after the press.
        losses = rec["losses"]
        lives_after = [(k, d) for k, d in losses if d]
        if lives_after and r.random() < 0.5:
            # Button 9 held from the explosion into the next life.
            k, lasted = r.choice(lives_after)
            self.t = fire + k + r.randint(1, max(1, lasted - 1))
            self.tap("joy9", hold=fire + k + lasted - self.t + r.randint(1, 120))
            self.pause_menu()
        elif losses:
            # Back in a frame close to the one where the ship is destroyed.
            k, _ = r.choice(losses)
            self.t = fire + k + r.randint(-2, 2)
            self.tap(r.choice(BACK), hold=r.choice((1, 1, 2)))
        else:
            self.t = fire + r.randint(1, rec["length"])
            self.tap(r.choice(BACK + ("joy9",)), hold=r.randint(1, 100))
        self.watch(r.randint(0, 600))

    def watch(self, n):
        """Frames of a playback or game over with random backs, button 9 and
        volume presses."""
        r = self.rng
        end = self.t + n
        while self.t < end:
            roll = r.random()
            if roll < 0.15:
                self.tap(r.choice(BACK + ("joy9",)), hold=r.randint(1, 200))
            elif roll < 0.25:
                self.tap(r.choice((VOLUME_UP, VOLUME_DOWN)), hold=r.randint(1, 30))
            elif roll < 0.28:
                self.tap(VOLUME_UP, VOLUME_DOWN)
            elif roll < 0.33:
                self.chord()
            else:
                self.wait(r.randint(20, 400))

    # Play -------------------------------------------------------------

    def pause_menu(self):
        r = self.rng
        for _ in range(r.randint(0, 4)):
            self.tap(r.choice(UP + DOWN))
        roll = r.random()
        if roll < 0.15:
            self.chord()
        elif roll < 0.35:
            self.tap(ALT)
        elif roll < 0.9:
            self.tap(r.choice(THRUST))

    def fly(self, n):
        r = self.rng
        end = self.t + n
        while self.t < end:
            length = r.randint(3, 120)
            keys = []
            if r.random() < 0.6:
                keys.append(r.choice(THRUST))
            if r.random() < 0.5:
                keys.append(r.choice(LEFT + RIGHT))
            if r.random() < 0.15:
                keys.append(r.choice(FINE))
            self.hold(keys, length)
            roll = r.random()
            if roll < 0.1:
                self.hold((r.choice(SPECIAL),), r.randint(1, 5))
            elif roll < 0.16:
                at = self.t + r.randrange(length)
                self.holds.append(Hold(r.choice(BACK + ("joy9",)), at, at + r.randint(1, 90)))
            elif roll < 0.2:
                self.holds.append(Hold(r.choice((VOLUME_UP, VOLUME_DOWN)), self.t, self.t + r.randint(1, 20)))
            self.t += length
            roll = r.random()
            if roll < 0.06:
                self.tap(r.choice(BACK))
                self.pause_menu()
            elif roll < 0.09:
                self.chord()

    def crash(self):
        """Into the side wall or the rock: games end soon."""
        r = self.rng
        self.hold((r.choice(RIGHT + LEFT),), r.randint(4, 12))
        self.t += r.randint(4, 12)
        self.hold((r.choice(THRUST),), r.randint(100, 400))
        self.t += r.randint(20, 400)

    def live_game(self):
        r = self.rng
        self.start_game()
        for _ in range(r.randint(1, 4)):
            self.fly(r.randint(50, 700))
            if r.random() < 0.6:
                self.crash()
        self.watch(r.randint(0, 300))
        if r.random() < 0.5:
            self.tap(r.choice(CONFIRM))       # leave the game over or the table
            if r.random() < 0.5:
                self.tap(r.choice(MENU_BACK))

    def session(self, frames_hint):
        r = self.rng
        if r.random() < 0.1:
            self.walk(r.randint(1, 4))        # keys during the title
        self.t = max(self.t, 127 + r.randint(0, 8))
        if self.pool_slots and r.random() < 0.5:
            self.aimed_playback()
        while self.t < frames_hint:
            roll = r.random()
            if roll < 0.35:
                self.live_game()
            elif roll < 0.5:
                self.playback()
            elif roll < 0.6:
                self.options()
            elif roll < 0.7:
                self.hiscores()
            elif roll < 0.77:
                self.wait(r.randint(1000, 1400))  # the attract mode
                self.watch(r.randint(0, 1500))
            elif roll < 0.8:
                for _ in range(7):
                    self.tap("down")
                self.tap(r.choice(CONFIRM))   # Quit
            else:
                self.walk(r.randint(1, 8))
            if r.random() < 0.5:
                self.tap(r.choice(MENU_BACK))   # back towards the main menu
        return self.holds



def random_settings(rng):
    s = {name: 0 for name, _, _ in FIELDS}
    s["linesClimbed"] = rng.randrange(0, 5000)
    s["level"] = rng.randrange(0, 30)
    s["timeLeft"] = rng.randrange(0, 100)
    s["lives"] = rng.randrange(0, 4)
    s["reserved16"] = bytes(16) if rng.random() < 0.5 else rng.randbytes(16)
    s["score"] = rng.randrange(0, 1 << 20)
    s["gameMode"] = rng.randrange(0, 4)
    s["thrustColourRange"] = rng.randrange(8)
    s["shipColour"] = rng.randrange(-32768, 32768)
    s["skillLevel"] = rng.randrange(2)
    s["sfxVolume"] = rng.choice((0, 64, 128, rng.randrange(129)))
    s["musicVolume"] = rng.choice((0, 64, 128, rng.randrange(129)))
    s["playMode"] = rng.randrange(3)
    s["recordSlot"] = rng.randrange(10)
    s["maxSpeed"] = rng.randrange(0, 1 << 18)
    name = "".join(rng.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZ- ") for _ in range(rng.randint(0, 8)))
    tail = bytes(12 - len(name)) if rng.random() < 0.8 else b"\0" + rng.randbytes(11 - len(name))
    s["playerName"] = name.encode() + tail
    roll = rng.random()
    if roll < 0.5:
        g = (0, 2621, 0, 3276)
    elif roll < 0.9:
        g = tuple(rng.randint(-4000, 6000) for _ in range(4))
    else:
        g = tuple(rng.randrange(-(1 << 31), 1 << 31) for _ in range(4))
    s["particleGravityX"], s["particleGravityY"], s["shipGravityX"], s["shipGravityY"] = g
    s["reserved92"] = bytes(28) if rng.random() < 0.5 else rng.randbytes(28)
    s["reserved120"] = rng.choice((0, rng.randrange(-(1 << 31), 1 << 31)))
    s["specialMode"] = rng.choice((0, 2))
    s["specialCharges"] = rng.randrange(4)
    return s


class Pool:
    """Replays recorded and checked by earlier sessions."""

    def __init__(self, path, limit=80):
        self.path = path
        self.limit = limit
        self.records = []
        self.known = {}            # digest -> (score, height)
        os.makedirs(path, exist_ok=True)

    def add(self, data, losses, length):
        key = digest(data)
        if key in self.known:
            return
        h = header(data)
        path = os.path.join(self.path, key)
        write(path, data)
        rec = {"path": path, "digest": key, "score": h[0], "height": h[1], "mode": h[3], "skill": h[4],
               "losses": losses, "length": length}
        self.known[key] = (h[0], h[1])
        if len(self.records) >= self.limit:
            self.records.pop(0)
        self.records.append(rec)

    def start(self, rng):
        """Starting files: random settings, random slots, ordered tables."""
        start = {"cfg": pack_settings(random_settings(rng)), "slots": {}, "entries": {}}
        placed = {}
        if self.records:
            for slot in range(10):
                if rng.random() < 0.5:
                    rec = rng.choice(self.records)
                    start["slots"][slot] = read(rec["path"])
                    placed[slot] = rec
            for mode, skill in TABLES:
                here = [r for r in self.records if (r["mode"], r["skill"]) == (mode, skill)]
                picked = rng.sample(here, rng.randint(0, min(5, len(here))))
                picked.sort(key=lambda r: -r["score"])
                for rank, rec in enumerate(picked, start=1):
                    start["entries"][entry_name(mode, skill, rank)] = read(rec["path"])
        if rng.random() < 0.05:
            # A damaged file in a slot: any content is refused or played.
            slot = rng.randrange(10)
            junk = rng.choice((rng.randbytes(rng.randrange(0, 200)),
                               (start["slots"].get(slot) or bytes(52))[:rng.randrange(1, 2100)]))
            start["slots"][slot] = junk
            placed.pop(slot, None)
        return start, placed



def session_start_data(start):
    return {"cfg": start["cfg"], "slots": dict(start["slots"]), "entries": dict(start["entries"])}

