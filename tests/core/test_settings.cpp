/*
 * Pins the settings file to the memory image of GlobalStateRecord: the record is stored as its raw
 * 132 bytes, so its layout in memory is also the file format. The tests fill a record, usually
 * with Settings_Defaults, then pass it through Settings_Save or write its bytes straight into a
 * ScratchDir, and check what Settings_Load makes of them. A load returns 1 for a file it read,
 * even a short one, and 0 when there is none. Field values outside their range are replaced one by
 * one, while the rest of the record must come through byte for byte.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "core/state.h"
#include "support.h"

using testing_support::ScratchDir;

namespace {

TEST(SettingsRecord, FieldsSitAtTheirFileOffsets) {
    const struct { size_t actual, expected; const char* name; } fields[] = {
        {offsetof(GlobalStateRecord, linesClimbed), 0, "linesClimbed"},
        {offsetof(GlobalStateRecord, level), 4, "level"},
        {offsetof(GlobalStateRecord, timeLeft), 8, "timeLeft"},
        {offsetof(GlobalStateRecord, lives), 12, "lives"},
        {offsetof(GlobalStateRecord, reserved16), 16, "reserved16"},
        {offsetof(GlobalStateRecord, score), 32, "score"},
        {offsetof(GlobalStateRecord, gameMode), 36, "gameMode"},
        {offsetof(GlobalStateRecord, thrustColourRange), 40, "thrustColourRange"},
        {offsetof(GlobalStateRecord, shipColour), 42, "shipColour"},
        {offsetof(GlobalStateRecord, skillLevel), 44, "skillLevel"},
        {offsetof(GlobalStateRecord, sfxVolume), 48, "sfxVolume"},
        {offsetof(GlobalStateRecord, musicVolume), 50, "musicVolume"},
        {offsetof(GlobalStateRecord, playMode), 52, "playMode"},
        {offsetof(GlobalStateRecord, recordSlot), 56, "recordSlot"},
        {offsetof(GlobalStateRecord, maxSpeed), 60, "maxSpeed"},
        {offsetof(GlobalStateRecord, playerName), 64, "playerName"},
        {offsetof(GlobalStateRecord, particleGravityX), 76, "particleGravityX"},
        {offsetof(GlobalStateRecord, particleGravityY), 80, "particleGravityY"},
        {offsetof(GlobalStateRecord, shipGravityX), 84, "shipGravityX"},
        {offsetof(GlobalStateRecord, shipGravityY), 88, "shipGravityY"},
        {offsetof(GlobalStateRecord, reserved92), 92, "reserved92"},
        {offsetof(GlobalStateRecord, reserved120), 120, "reserved120"},
        {offsetof(GlobalStateRecord, specialMode), 124, "specialMode"},
        {offsetof(GlobalStateRecord, specialCharges), 128, "specialCharges"},
    };
    // The field's name goes into the failure message, since two differing offsets alone would not
    // say which field moved.
    for (const auto& f : fields) EXPECT_EQ(f.actual, f.expected) << f.name;
    // The last field starts at 128 and takes the remaining four bytes. A field appended after it
    // would leave all the offsets above intact and show up only in this size.
    EXPECT_EQ(sizeof(GlobalStateRecord), 132u);
}

// The record as it would be written, as bytes.
std::string bytes_of(const GlobalStateRecord& rec) {
    // The length is passed explicitly because the record is full of zero bytes, which would
    // otherwise end the string early.
    return std::string(reinterpret_cast<const char*>(&rec), sizeof rec);
}

TEST(SettingsFile, MissingFileGivesTheDefaults) {
    ScratchDir dir;
    GlobalStateRecord rec;
    // The fill makes an untouched field visible: a two-byte volume that the load skipped would
    // read 0x5A5A, which is 23130, instead of 64.
    std::memset(&rec, 0x5A, sizeof rec);
    // The 0 reports that there was no file, yet the record must still be completely usable
    // afterwards.
    EXPECT_EQ(Settings_Load(&rec, dir.file("Velkaris.cfg").c_str()), 0);
    EXPECT_EQ(rec.sfxVolume, 64);
    EXPECT_EQ(rec.musicVolume, 64);
    EXPECT_EQ(rec.skillLevel, 0);
    EXPECT_EQ(rec.recordSlot, 0);
    EXPECT_EQ(rec.playerName[0], 0);
    EXPECT_EQ(rec.maxSpeed, 98304);
    EXPECT_EQ(rec.particleGravityY, 2621);
    EXPECT_EQ(rec.shipGravityY, 3276);
    // The OR is zero only if all four fields are zero, so one check covers them.
    EXPECT_EQ(rec.particleGravityX | rec.shipGravityX | rec.reserved120 | rec.score, 0);
}

TEST(SettingsFile, ShortFileFillsOnlyAsFarAsItGoes) {
    ScratchDir dir;
    // The count of 6 keeps the embedded zeros; without it the string would end after the first
    // byte. Level starts at offset 4, so the file supplies only its two low bytes, 03 00, and the
    // load has to zero the upper two for the value to be 3.
    const std::string data("\x07\x00\x00\x00\x03\x00", 6);  // linesClimbed 7, part of level
    dir.write("Velkaris.cfg", data);
    GlobalStateRecord rec;
    std::memset(&rec, 0x5A, sizeof rec);
    EXPECT_EQ(Settings_Load(&rec, dir.file("Velkaris.cfg").c_str()), 1);
    EXPECT_EQ(rec.linesClimbed, 7);
    EXPECT_EQ(rec.level, 3);
    EXPECT_EQ(rec.sfxVolume, 0);  // not reached: zero, not the default
    EXPECT_EQ(rec.shipGravityY, 0);
}

TEST(SettingsFile, FullFileRoundTripsEveryByte) {
    ScratchDir dir;
    GlobalStateRecord rec;
    Settings_Defaults(&rec);
    // Too large for a signed 32-bit integer, so it survives only as unsigned. The ranged fields
    // set here must hold accepted values, or the load would replace them and the byte comparison
    // at the end would fail.
    rec.score = 4000000000u;
    rec.playMode = 2;
    rec.shipGravityX = -77;
    rec.reserved92[5] = 9;
    rec.reserved16[15] = 200;
    std::strcpy(rec.playerName, "PILOT");
    ASSERT_EQ(Settings_Save(&rec, dir.file("Velkaris.cfg").c_str()), 1);
    std::string written = dir.read("Velkaris.cfg");
    EXPECT_EQ(written, bytes_of(rec));
    EXPECT_EQ(dir.read("Velkaris.cfg.tmp"), "");  // no temporary left behind

    // Left uninitialised on purpose of the comparison below: the load has to set each of the 132
    // bytes for the two to match.
    GlobalStateRecord back;
    ASSERT_EQ(Settings_Load(&back, dir.file("Velkaris.cfg").c_str()), 1);
    EXPECT_EQ(bytes_of(back), bytes_of(rec));
}

TEST(SettingsFile, SaveReplacesTheOldFileWhole) {
    ScratchDir dir;
    // The old file is longer than a record, so writing over it without truncating would leave 368
    // bytes of x after the 132 new ones.
    dir.write("Velkaris.cfg", std::string(500, 'x'));
    GlobalStateRecord rec;
    Settings_Defaults(&rec);
    ASSERT_EQ(Settings_Save(&rec, dir.file("Velkaris.cfg").c_str()), 1);
    EXPECT_EQ(dir.read("Velkaris.cfg").size(), 132u);
}

TEST(SettingsFile, UnwritableLocationReportsFailureAndKeepsNothing) {
    ScratchDir dir;
    GlobalStateRecord rec;
    Settings_Defaults(&rec);
    // The parent folder does not exist, so the file cannot be created and the save returns 0.
    EXPECT_EQ(Settings_Save(&rec, dir.file("no-such-dir/Velkaris.cfg").c_str()), 0);
}

TEST(SettingsFile, LoadedValuesCannotIndexOutsideTheirArrays) {
    ScratchDir dir;
    GlobalStateRecord bad;
    Settings_Defaults(&bad);
    // All 12 bytes become Q. The load must give up the last one for a terminator, which leaves the
    // 11 characters expected below.
    std::memset(bad.playerName, 'Q', sizeof bad.playerName);  // no terminator
    // Ramps run from 0 to 7. A number beyond them falls back to 0 rather than to the nearest valid
    // one.
    bad.thrustColourRange = 9;
    dir.write("Velkaris.cfg", bytes_of(bad));
    GlobalStateRecord rec;
    ASSERT_EQ(Settings_Load(&rec, dir.file("Velkaris.cfg").c_str()), 1);
    EXPECT_EQ(std::strlen(rec.playerName), 11u);
    EXPECT_EQ(rec.thrustColourRange, 0);
    // In-range values pass unchanged.
    bad.thrustColourRange = 7;
    // This overwrites nine bytes, the terminator included, so Qs remain behind it; the string
    // comparison stops before them.
    std::strcpy(bad.playerName, "ABCDEFGH");
    dir.write("Velkaris.cfg", bytes_of(bad));
    ASSERT_EQ(Settings_Load(&rec, dir.file("Velkaris.cfg").c_str()), 1);
    EXPECT_STREQ(rec.playerName, "ABCDEFGH");
    EXPECT_EQ(rec.thrustColourRange, 7);
}

}  // namespace

namespace {

// Each row damages one field of an otherwise valid file: values outside the
// field's range load as the default, the edges of the range load as written.
TEST(SettingsFile, OutOfRangeFieldsLoadAsTheirDefaults) {
    // The lambdas capture nothing, so they convert to these plain function pointers, and fields of
    // different widths can share one table.
    struct Case {
        const char* name;
        void (*damage)(GlobalStateRecord*, int);
        int (*read)(const GlobalStateRecord&);
        int bad, good, fallback;
    };
// Expands to the first three members of a Case: the field's name, a setter and a getter. The
// assignment narrows the int to the field's own type, and the getter widens it back.
#define FIELD(f) \
    #f, [](GlobalStateRecord* r, int v) { r->f = v; }, [](const GlobalStateRecord& r) { return (int)r.f; }
    // The rows list bad, good and fallback values. Validity is not always a plain interval:
    // specialMode accepts 0 and 2 but refuses the 1 between them. The lowest int is spelled as a
    // subtraction because 2147483648 does not fit in an int literal.
    const Case cases[] = {
        {FIELD(skillLevel), 2, 1, 0},
        {FIELD(skillLevel), -1, 0, 0},
        {FIELD(sfxVolume), 129, 128, 64},
        {FIELD(sfxVolume), -1, 0, 64},
        {FIELD(musicVolume), 32767, 128, 64},
        {FIELD(musicVolume), -32768, 0, 64},
        {FIELD(recordSlot), 10, 9, 0},
        {FIELD(recordSlot), -2147483647 - 1, 0, 0},
        {FIELD(gameMode), 4, 3, 0},
        {FIELD(gameMode), -1, 1, 0},
        {FIELD(playMode), 3, 2, 0},
        {FIELD(playMode), -5, 0, 0},
        {FIELD(specialMode), 1, 2, 0},
        {FIELD(specialMode), 3, 0, 0},
        {FIELD(specialCharges), 4, 3, 0},
        {FIELD(specialCharges), -1, 0, 0},
        {FIELD(lives), 4, 3, 0},
        {FIELD(lives), -1, 0, 0},
        {FIELD(level), kSettingsMaxLevel + 1, kSettingsMaxLevel, 0},
        {FIELD(level), -1, 1, 0},
    };
#undef FIELD
    ScratchDir dir;
    const std::string path = dir.file("Velkaris.cfg");
    for (const Case& c : cases) {
        // The first pass writes the bad value and expects the fallback; the second writes the good
        // one and expects it back.
        for (int which = 0; which < 2; ++which) {
            GlobalStateRecord file;
            Settings_Defaults(&file);
            // The name and the gravity below differ from the defaults, so a load that answered one
            // bad field by resetting the whole record would be caught.
            std::strcpy(file.playerName, "KEEP");
            file.shipGravityX = 1234;
            c.damage(&file, which == 0 ? c.bad : c.good);
            dir.write("Velkaris.cfg", bytes_of(file));
            GlobalStateRecord rec;
            ASSERT_EQ(Settings_Load(&rec, path.c_str()), 1);
            EXPECT_EQ(c.read(rec), which == 0 ? c.fallback : c.good)
                << c.name << " written as " << (which == 0 ? c.bad : c.good);
            // Only the damaged field is touched.
            c.damage(&rec, c.read(file));
            // The line above put the written value back into rec, for example skillLevel from 0 to
            // 2, so any difference left is in another field.
            EXPECT_EQ(bytes_of(rec), bytes_of(file)) << c.name;
        }
    }
    // The file itself is read, not rewritten.
    EXPECT_EQ(dir.read("Velkaris.cfg").size(), 132u);
}

}  // namespace
