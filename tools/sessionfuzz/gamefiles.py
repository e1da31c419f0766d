"""The player's files as the game writes them, and the game's screens: the
formats, names and sizes every other module of the session fuzzer reads."""

import hashlib
import struct

# Screens (GameState).
TITLE, PLAYING, GAME_OVER, LIFE_LOST, STARTING = 1, 2, 3, 6, 8
MAIN_MENU, START_MENU, OPTIONS_MENU, CONTROLS = 9, 10, 11, 12
ENTER_NAME, HIGH_SCORES = 15, 16
IN_GAME = (PLAYING, LIFE_LOST)

HEADER_SIZE = 52
BLOCK_SIZE = 2000
SETTINGS = "Velkaris.cfg"
SETTINGS_SIZE = 132
MODE_CODES = ("cl", "ar", "ad")
SKILL_CODES = ("e", "h")
TABLES = [(m, s) for m in (1, 2, 3) for s in (0, 1)]
STATIC = ("Images", "bscript", "font", "music", "musicdir.cfg", "sounds")

# The settings record: (name, struct format, offset).
FIELDS = [
    ("linesClimbed", "<i", 0), ("level", "<i", 4), ("timeLeft", "<i", 8), ("lives", "<i", 12),
    ("reserved16", "16s", 16), ("score", "<I", 32), ("gameMode", "<i", 36),
    ("thrustColourRange", "<H", 40), ("shipColour", "<h", 42), ("skillLevel", "<i", 44),
    ("sfxVolume", "<h", 48), ("musicVolume", "<h", 50), ("playMode", "<i", 52),
    ("recordSlot", "<i", 56), ("maxSpeed", "<i", 60), ("playerName", "12s", 64),
    ("particleGravityX", "<i", 76), ("particleGravityY", "<i", 80), ("shipGravityX", "<i", 84),
    ("shipGravityY", "<i", 88), ("reserved92", "28s", 92), ("reserved120", "<i", 120),
    ("specialMode", "<i", 124), ("specialCharges", "<i", 128),
]
# Settings no session may change, whatever it does.
FIXED_FIELDS = ("particleGravityX", "particleGravityY", "shipGravityX", "shipGravityY",
                "reserved16", "reserved92", "reserved120")


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except (FileNotFoundError, IsADirectoryError):
        return None


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def digest(data):
    return hashlib.sha1(data).hexdigest()[:16]


def unpack_settings(data):
    out = {}
    for name, fmt, off in FIELDS:
        out[name] = struct.unpack_from(fmt, data, off)[0]
    return out


def pack_settings(values):
    data = bytearray(SETTINGS_SIZE)
    for name, fmt, off in FIELDS:
        struct.pack_into(fmt, data, off, values[name])
    return bytes(data)


def header(data):
    """(score, height, name, mode, skill) of a replay, or None."""
    if data is None or len(data) < HEADER_SIZE:
        return None
    score, height = struct.unpack_from("<Ii", data, 8)
    mode, skill = struct.unpack_from("<ii", data, 24)
    return score, height, data[16:24], mode, skill


def whole_length(data):
    return len(data) >= HEADER_SIZE + BLOCK_SIZE and (len(data) - HEADER_SIZE) % BLOCK_SIZE == 0


def entry_name(mode, skill, rank):
    return "%s%s%02d" % (MODE_CODES[mode - 1], SKILL_CODES[skill], rank)

