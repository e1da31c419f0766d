// Checks on the files the asset generator writes: that the game's loaders
// will accept them (BMP, WAV and MOD structure), that the picture details
// the game relies on hold (sizes, the HUD bar's see-through colour, white
// key backgrounds), and that the hand-written level scripts name pictures
// that exist and use colours that stay visible on the 16-bit screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "bytes.h"
#include "catalogue.h"
#include "image.h"
#include "mod_writer.h"
#include "music_tracks.h"

namespace {

using assets::Bytes;
using assets::get_be16;
using assets::get_le16;
using assets::get_le32;

// The assets are generated on the first call and then kept until the program ends, so references
// into the list stay valid across tests.
const std::vector<assets::AssetFile>& all_files() {
    static const std::vector<assets::AssetFile> files = assets::make_all_assets();
    return files;
}

// The returned reference points into the kept list, so callers may hold on to it. A missing path
// throws, which fails the calling test with the path in the message; generated() is the form that
// only asks.
const Bytes& file(const std::string& path) {
    for (const auto& f : all_files())
        if (f.path == path) return f.data;
    throw std::runtime_error("not generated: " + path);
}

bool generated(const std::string& path) {
    return std::any_of(all_files().begin(), all_files().end(), [&](const auto& f) { return f.path == path; });
}

// A decoded 24-bit BMP, enough to look at single pixels.
struct Bmp {
    int w = 0, h = 0;
    // Not owned: the bytes must outlive this object. Results of file() do, a temporary would not.
    const Bytes* data = nullptr;
    uint32_t offset = 0;
    // R, G, B of pixel (x, y), y = 0 the top row.
    std::array<uint8_t, 3> at(int x, int y) const {
        // BMP rows are padded to a multiple of 4 bytes: a width of 15 needs 45 bytes and takes 48,
        // while a width of 160 needs 480 and takes just that.
        size_t row_bytes = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
        // Rows are stored bottom first, so in a picture 15 high y = 0 is stored row 14. Each pixel
        // is stored blue, green, red, hence the reversed indexes below. Coordinates are not
        // checked against the size.
        size_t p = offset + static_cast<size_t>(h - 1 - y) * row_bytes + static_cast<size_t>(x) * 3;
        return {(*data)[p + 2], (*data)[p + 1], (*data)[p]};
    }
    uint16_t rgb565(int x, int y) const {
        auto c = at(x, y);
        return assets::to_565(c[0], c[1], c[2]);
    }
};

// Reads just the pixel offset, width and height. The input must be an uncompressed 24-bit file
// with a positive height, since at() counts rows from the bottom.
Bmp decode(const Bytes& b) {
    Bmp out;
    out.data = &b;
    out.offset = get_le32(b, 10);
    out.w = static_cast<int>(get_le32(b, 18));
    out.h = static_cast<int>(get_le32(b, 22));
    return out;
}

// ---------------------------------------------------------------- pictures

TEST(AssetPictures, EveryPictureIsAnUncompressed24BitBmpOfTheSizeTheGameDraws) {
    struct Case {
        std::string path;
        int w, h;
    };
    std::vector<Case> cases = {{"Images/Title.bmp", 160, 120}, {"Images/back0.bmp", 160, 120},
                               {"Images/BottomBar.bmp", 320, 15}, {"Images/keyback.bmp", 16, 16},
                               {"Images/keyok.bmp", 16, 16}};
    for (const char* bg : {"sky", "nebula", "sunset", "cavern", "hills", "aurora"})
        cases.push_back({std::string("Images/") + bg + ".bmp", 160, 120});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Bytes& b = file(c.path);
        // Stops this test before the fixed header offsets below could be read past the end of a
        // short file.
        ASSERT_GE(b.size(), assets::kBmpHeaderSize);
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(get_le32(b, 2), b.size());            // file size field
        EXPECT_EQ(get_le32(b, 10), 54u);                // pixels follow the headers
        EXPECT_EQ(get_le32(b, 14), 40u);                // BITMAPINFOHEADER
        EXPECT_EQ(static_cast<int>(get_le32(b, 18)), c.w);
        EXPECT_EQ(static_cast<int>(get_le32(b, 22)), c.h);  // positive: bottom-up
        EXPECT_EQ(get_le16(b, 26), 1u);                 // planes
        EXPECT_EQ(get_le16(b, 28), 24u);                // bits per pixel
        EXPECT_EQ(get_le32(b, 30), 0u);                 // no compression
        size_t row = (static_cast<size_t>(c.w) * 3 + 3) & ~size_t{3};
        // Catches both missing and surplus bytes. A 160 × 120 picture has 54 + 480 * 120 = 57654
        // bytes.
        EXPECT_EQ(b.size(), 54 + row * static_cast<size_t>(c.h));
    }
}

// Each channel is cut to its screen level and expanded again, and must come back the same. Blue 99
// gives level 12 and returns as 99; blue 100 also gives level 12, returns as 99 and so fails.
TEST(AssetPictures, ChannelsSitExactlyOnThe565LevelsSoTheScreenShowsWhatWasDithered) {
    // Bit-replicated bytes truncate to one level and expand back unchanged.
    for (const auto& f : all_files()) {
        // rfind with position 0 tests for a prefix, so sounds and music are not decoded as
        // pictures.
        if (f.path.rfind("Images/", 0) != 0) continue;
        SCOPED_TRACE(f.path);
        Bmp bmp = decode(f.data);
        for (int y = 0; y < bmp.h; ++y) {
            for (int x = 0; x < bmp.w; ++x) {
                // The checks are ASSERTs, so one wrong picture ends the test at its first bad
                // pixel instead of reporting thousands.
                auto c = bmp.at(x, y);
                ASSERT_EQ(c[0], assets::expand_level(c[0] >> 3, 5));
                ASSERT_EQ(c[1], assets::expand_level(c[1] >> 2, 6));
                ASSERT_EQ(c[2], assets::expand_level(c[2] >> 3, 5));
            }
        }
    }
}

TEST(AssetPictures, BottomBarIsSolidBehindEveryHudNumberAndSeeThroughBetween) {
    Bmp bar = decode(file("Images/BottomBar.bmp"));
    // See-through pixels are written as (0, 0, 99), which truncates to 12.
    int see_through = 0;
    for (int y = 0; y < bar.h; ++y) {
        for (int x = 0; x < bar.w; ++x) {
            // Pixels are picked by their 16-bit value and then checked by their exact bytes. This
            // also catches a near miss such as (7, 3, 96), which truncates to 12 as well and would
            // turn see-through by accident.
            if (bar.rgb565(x, y) != 12) continue;
            ++see_through;
            auto c = bar.at(x, y);
            EXPECT_EQ(c[0], 0);
            EXPECT_EQ(c[1], 0);
            EXPECT_EQ(c[2], 99);
        }
    }
    // More than 1200 of the 4800 pixels must be open, so a fully solid bar cannot pass.
    EXPECT_GT(see_through, bar.w * bar.h / 4);

    // The HUD prints at screen row 226 (bar row 1); digits are 6 pixels wide
    // and their ink fills bar rows 5..14. Each field needs solid panel under it.
    struct Field {
        // Left edge in pixels and number of digits: {18, 3} covers columns 18 to 35, and {270, 8}
        // ends at column 317, just inside the 320-pixel bar.
        int x, digits;
    };
    const Field fields[] = {{18, 3}, {66, 1}, {100, 2}, {136, 1}, {198, 7}, {270, 8}};
    for (const Field& f : fields) {
        SCOPED_TRACE(f.x);
        for (int y = 5; y < bar.h; ++y)
            for (int x = f.x; x < std::min(bar.w, f.x + 6 * f.digits); ++x) ASSERT_NE(bar.rgb565(x, y), 12) << x << "," << y;
    }
    // The stretch between the special charges and the lines is open.
    for (int y = 0; y < bar.h; ++y)
        for (int x = 150; x < 180; ++x) ASSERT_EQ(bar.rgb565(x, y), 12) << x << "," << y;
}

TEST(AssetPictures, KeyIconsDrawDarkInkOnPureWhite) {
    for (const char* path : {"Images/keyback.bmp", "Images/keyok.bmp"}) {
        SCOPED_TRACE(path);
        Bmp key = decode(file(path));
        int ink = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                auto c = key.at(x, y);
                bool white = c[0] == 255 && c[1] == 255 && c[2] == 255;
                // Anything else must not turn into the white key on the screen.
                if (!white) {
                    // An off-white such as (250, 253, 249) differs from white in 24 bits but
                    // truncates to 0xFFFF, so it would vanish along with the background.
                    EXPECT_NE(key.rgb565(x, y), 0xFFFF) << x << "," << y;
                    ++ink;
                }
            }
        }
        // A blank icon would pass the loop above, so a minimum of ink is required.
        EXPECT_GT(ink, 20);
        for (auto corner : {key.at(0, 0), key.at(15, 0), key.at(0, 15), key.at(15, 15)})
            EXPECT_EQ(corner, (std::array<uint8_t, 3>{255, 255, 255}));
    }
}

TEST(AssetPictures, MenuBackgroundIsLightEnoughForBlackText) {
    Bmp back = decode(file("Images/back0.bmp"));
    for (int y = 0; y < back.h; ++y) {
        for (int x = 0; x < back.w; ++x) {
            auto c = back.at(x, y);
            // The weights add up to 1, so luma runs from 0 to 255. Pure green reaches only about
            // 149.7 and would fail.
            double luma = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
            ASSERT_GT(luma, 150.0) << x << "," << y;
        }
    }
}

// ------------------------------------------------------------------ sounds

struct Wav {
    uint32_t rate, channels, bits, data_bytes;
    std::vector<int16_t> samples;
};

// Checks the header while reading it. It uses EXPECT because gtest's ASSERT macros need a function
// returning void; failures count against the calling test. The samples must start at byte 44, so a
// file with further chunks before the data fails.
Wav decode_wav(const Bytes& b) {
    Wav w{};
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    // The RIFF size leaves out the 8 bytes of the tag and of the size field itself.
    EXPECT_EQ(get_le32(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(get_le32(b, 16), 16u);
    EXPECT_EQ(get_le16(b, 20), 1u);  // PCM
    w.channels = get_le16(b, 22);
    w.rate = get_le32(b, 24);
    // The 2 is the bytes in a 16-bit sample: mono at 22050 Hz gives 44100 bytes per second.
    EXPECT_EQ(get_le32(b, 28), w.rate * w.channels * 2);  // byte rate
    EXPECT_EQ(get_le16(b, 32), w.channels * 2);           // block align
    w.bits = get_le16(b, 34);
    EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
    w.data_bytes = get_le32(b, 40);
    EXPECT_EQ(w.data_bytes, b.size() - 44);
    for (size_t i = 44; i + 1 < b.size(); i += 2) w.samples.push_back(static_cast<int16_t>(get_le16(b, i)));
    return w;
}

TEST(AssetSounds, NineEffectsAt22050Hz16BitWithSensibleLengthsAndPeaks) {
    struct Case {
        const char* file;
        // Shortest and longest playing time allowed, in seconds.
        double min_s, max_s;
    };
    const Case cases[] = {{"engines.wav", 0.9, 1.1},   {"CrystalGlassA.wav", 0.5, 3.0}, {"expl1.wav", 0.5, 3.0},
                          {"expl2.wav", 0.4, 3.0},     {"gameover.wav", 1.5, 3.0},      {"beep0.wav", 0.02, 0.4},
                          {"beep1.wav", 0.02, 0.4},    {"beep2.wav", 0.02, 0.4},        {"beep3.wav", 0.02, 0.4}};
    std::set<std::vector<int16_t>> distinct;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Wav w = decode_wav(file(std::string("sounds/") + c.file));
        EXPECT_EQ(w.rate, 22050u);
        EXPECT_EQ(w.bits, 16u);
        EXPECT_EQ(w.channels, 1u);
        // The sample count equals the frame count only for mono, which the line above checks.
        double seconds = static_cast<double>(w.samples.size()) / w.rate;
        EXPECT_GE(seconds, c.min_s);
        EXPECT_LE(seconds, c.max_s);
        int peak = 0;
        // Widened to int first, so that -32768 has a positive counterpart.
        for (int16_t s : w.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
        // Level relative to full scale: the limits below allow peaks from about 14640 to 24570.
        // Silence gives minus infinity and fails the lower one.
        double dbfs = 20.0 * std::log10(peak / 32768.0);
        EXPECT_GE(dbfs, -7.0);
        EXPECT_LE(dbfs, -2.5);
        distinct.insert(w.samples);
    }
    // Equal sample lists collapse into one set entry, so nine entries mean that no effect is a
    // copy of another.
    EXPECT_EQ(distinct.size(), 9u);
}

TEST(AssetSounds, EngineHumLoopsWithoutAClick) {
    // Played end to end, the jump from the last sample back to the first must
    // be no bigger than the ordinary sample-to-sample steps.
    Wav w = decode_wav(file("sounds/engines.wav"));
    ASSERT_GT(w.samples.size(), 2u);
    int max_step = 0;
    // The largest step inside the sound is the yardstick for the seam, so the test needs no fixed
    // limit for a click.
    for (size_t i = 1; i < w.samples.size(); ++i) max_step = std::max(max_step, std::abs(w.samples[i] - w.samples[i - 1]));
    int seam = std::abs(w.samples.front() - w.samples.back());
    EXPECT_LE(seam, max_step);
}

// ------------------------------------------------------------------- music

TEST(AssetMusic, ModulesAreWellFormedFourChannelProTrackerFiles) {
    std::set<uint16_t> periods(assets::kModPeriods.begin(), assets::kModPeriods.end());
    for (const auto& track : assets::music_tracks()) {
        SCOPED_TRACE(track.file);
        const Bytes& b = file("music/" + track.file);
        // Keeps the fixed offsets below inside the file. The tag lies at 1080, after a 20-byte
        // title, 31 sample headers of 30 bytes and 130 bytes of song length, restart byte and
        // order list.
        ASSERT_GT(b.size(), assets::kModHeaderSize);
        EXPECT_EQ(std::string(b.begin() + 1080, b.begin() + 1084), "M.K.");

        size_t sample_bytes = 0;
        // Indexed by sample number, which counts from 1 in the note data; entry 0 stays unused.
        std::vector<bool> has_data(32, false);
        for (int s = 0; s < 31; ++s) {
            size_t at = 20 + static_cast<size_t>(s) * 30;
            // Lengths and loop points are stored big-endian in units of two bytes, so a stored 100
            // means 200 bytes.
            size_t len = get_be16(b, at + 22) * 2u;
            size_t loop_start = get_be16(b, at + 26) * 2u, loop_len = get_be16(b, at + 28) * 2u;
            EXPECT_LE(b[at + 25], 64) << "volume of sample " << s + 1;
            // An empty sample is excused because an unlooped one customarily has a loop length of
            // one word, which is already longer than no data.
            if (len > 0) {
                EXPECT_LE(loop_start + loop_len, len) << "loop of sample " << s + 1;
            }
            has_data[static_cast<size_t>(s) + 1] = len > 0;
            sample_bytes += len;
        }
        int song_length = b[950];
        ASSERT_GE(song_length, 1);
        ASSERT_LE(song_length, 128);
        int patterns = 0;
        // The file does not store its pattern count; it is the highest number in the order list
        // plus one. All 128 slots count, even those past the song length.
        for (int i = 0; i < 128; ++i) patterns = std::max(patterns, b[952 + static_cast<size_t>(i)] + 1);
        // A pattern takes 64 rows * 4 channels * 4 bytes = 1024 bytes.
        EXPECT_EQ(b.size(), assets::kModHeaderSize + static_cast<size_t>(patterns) * 1024 + sample_bytes);

        // Every note uses a standard period and a sample that has data.
        for (size_t cell = 1084; cell < 1084 + static_cast<size_t>(patterns) * 1024; cell += 4) {
            // Period and sample number are split across the cell: bytes 11 AC 20 give period 0x1AC
            // = 428 and sample 0x10 + 2 = 18. Zero in either field means none is given, so the
            // checks below skip it.
            unsigned period = ((b[cell] & 0x0Fu) << 8) | b[cell + 1];
            unsigned sample = (b[cell] & 0xF0u) | (b[cell + 2] >> 4);
            if (period != 0) {
                ASSERT_TRUE(periods.count(static_cast<uint16_t>(period))) << period;
            }
            if (sample != 0) {
                ASSERT_TRUE(has_data[sample]) << sample;
            }
        }
    }
}

TEST(AssetMusic, EachTrackPlaysForHalfAMinuteToTwoMinutes) {
    for (const auto& track : assets::music_tracks()) {
        SCOPED_TRACE(track.file);
        double seconds = assets::module_seconds(track.compose());
        EXPECT_GE(seconds, 30.0);
        EXPECT_LE(seconds, 120.0);
    }
    // Without a minimum, an empty track list would pass the loop above.
    EXPECT_GE(assets::music_tracks().size(), 3u);
}

TEST(AssetMusic, PlayingTimeFollowsTempoCommandsAndPatternBreaks) {
    assets::Module m;
    m.patterns.resize(2);
    m.order = {0, 1};
    // A row lasts "speed" ticks and a tick 2.5 / BPM seconds, so 128 rows * 6 ticks * 0.02 s make
    // 15.36 s.
    EXPECT_NEAR(assets::module_seconds(m), 2 * 64 * 6 * 2.5 / 125, 1e-9);  // defaults: speed 6, 125 BPM

    // Command F sets the speed for values below 32 and the tempo from 32 up, so 3 and 250 act
    // differently. Both stand in row 0 and hold for the rest of the song, the second pattern
    // included.
    m.patterns[0].cells[0][2] = {0, 0, 0xF, 3};     // speed 3
    m.patterns[0].cells[0][3] = {0, 0, 0xF, 250};   // 250 BPM
    // The parameter is read as two decimal digits, so 0x32 is row 32, not 50. Row 15 itself still
    // plays, giving 16 rows here and 32 in the next pattern: 48 * 3 * 0.01 s = 1.44 s.
    m.patterns[0].cells[15][1] = {0, 0, 0xD, 0x32}; // break to row 32 of the next pattern
    EXPECT_NEAR(assets::module_seconds(m), (16 + 32) * 3 * 2.5 / 250, 1e-9);
}

TEST(AssetMusic, EncoderRejectsModulesTheFormatCannotHold) {
    auto valid = [] {
        assets::Module m;
        m.patterns.resize(1);
        m.order = {0};
        assets::ModSample s;
        s.data.assign(64, 0);
        m.samples.push_back(s);
        return m;
    };
    // The unchanged module must be accepted, so that each rejection below can be put down to the
    // one thing altered.
    EXPECT_NO_THROW(assets::encode_mod(valid()));
    std::vector<assets::Module> bad(5, valid());
    bad[0].order = {1};                          // names a missing pattern
    // Lengths are stored in two-byte words, so 63 bytes cannot be expressed.
    bad[1].samples[0].data.assign(63, 0);         // odd length
    // The loop would end at 32 + 40 = 72 in a sample of 64 bytes.
    bad[2].samples[0].loop_start = 32;            // loop past the end
    bad[2].samples[0].loop_length = 40;
    bad[3].samples.assign(32, bad[3].samples[0]); // 32 samples
    bad[4].order.clear();                         // empty order list
    for (size_t i = 0; i < bad.size(); ++i) EXPECT_THROW(assets::encode_mod(bad[i]), std::invalid_argument) << i;
}

TEST(AssetMusic, NoteAndChordNotation) {
    // A note's number is 12 * (octave - 1) plus its semitone above C: F#2 is 12 + 6 = 18. B-3 is
    // the highest, at 35.
    const std::pair<const char*, int> notes[] = {{"C-1", 0}, {"F#2", 18}, {"B-3", 35}, {"A-2", 21}};
    for (const auto& n : notes) EXPECT_EQ(assets::parse_note(n.first), n.second) << n.first;
    // In turn: octave too high, unknown letter, missing octave, lower case, octave too low.
    for (const char* badnote : {"C-4", "H-2", "C#", "c-2", "C-0"}) EXPECT_THROW(assets::parse_note(badnote), std::invalid_argument) << badnote;

    struct ChordCase {
        const char* name;
        // The root is in semitones above C; third and top are semitones above the root. A minor
        // third is 3 and a major one 4. The top is the octave, 12, for a plain triad, 11 for a
        // major seventh and 10 for a minor seventh.
        int root, third, top;
    };
    const ChordCase chords[] = {{"Am", 9, 3, 12}, {"F", 5, 4, 12}, {"Bbmaj7", 10, 4, 11}, {"Gm7", 7, 3, 10}, {"C#", 1, 4, 12}};
    for (const ChordCase& c : chords) {
        assets::Chord ch = assets::parse_chord(c.name);
        EXPECT_EQ(ch.root, c.root) << c.name;
        EXPECT_EQ(ch.tones[1], c.third) << c.name;
        EXPECT_EQ(ch.tones[3], c.top) << c.name;
    }
    EXPECT_THROW(assets::parse_chord("Hm"), std::invalid_argument);
}

TEST(AssetMusic, MusicDirectoryFileNamesTheDirectoryTheTracksAreIn) {
    const Bytes& cfg = file("musicdir.cfg");
    std::istringstream in(std::string(cfg.begin(), cfg.end()));
    std::string line, dir;
    // Only the first line that is neither blank nor a comment counts.
    while (std::getline(in, line)) {
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        // Reading one word drops surrounding blanks and a carriage return.
        std::istringstream(line) >> dir;
        break;
    }
    EXPECT_EQ(dir, "music");
    for (const auto& track : assets::music_tracks()) EXPECT_TRUE(generated(dir + "/" + track.file)) << track.file;
}

// ----------------------------------------------------------- level scripts

// The data lines of a level script, read the way the game reads them.
std::vector<std::string> data_lines(const std::filesystem::path& p) {
    // Leading blanks are removed, but a trailing carriage return stays; the number and word reads
    // that follow ignore it. A file that cannot be opened gives an empty list, which the line
    // count check in the caller catches.
    std::ifstream in(p);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        out.push_back(line.substr(first));
    }
    return out;
}

TEST(AssetLevelScripts, EachNamesAGeneratedPictureAndVisibleColours) {
    // The scripts come from the source data, not from the generator's output; only the pictures
    // they name are looked up there.
    const std::filesystem::path dir = std::filesystem::path(VELKARIS_ASSETS_SOURCE_DATA) / "bscript";
    std::set<std::string> pictures;
    int scripts = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".lev") continue;
        ++scripts;
        SCOPED_TRACE(entry.path().filename().string());
        std::vector<std::string> lines = data_lines(entry.path());
        // The least a script can hold is its picture name and the two counts.
        ASSERT_GE(lines.size(), 3u);
        std::string picture;
        std::istringstream(lines[0]) >> picture;
        EXPECT_TRUE(generated("Images/" + picture)) << picture;
        pictures.insert(picture);

        auto colour_ok = [](int r, int g, int b) {
            // Tested before the conversion to bytes, which would wrap 256 to 0. Very dark colours
            // fail the second test: (7, 3, 7) truncates to 0 in all three channels.
            bool in_range = r >= 0 && r <= 255 && g >= 0 && g <= 255 && b >= 0 && b <= 255;
            // A colour that maps to 0 would make invisible, passable rock.
            return in_range && assets::to_565(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)) != 0;
        };
        // Walks through the lines in file order: a count of colour pairs, that many rows of six
        // numbers, a count of ship colours, that many rows of three. If a count promises more rows
        // than exist, at() throws and the test fails.
        size_t next = 1;
        int pairs = std::stoi(lines.at(next++));
        EXPECT_GE(pairs, 2);
        EXPECT_LE(pairs, 4);
        for (int i = 0; i < pairs; ++i) {
            std::istringstream row(lines.at(next++));
            int c[6];
            for (int& v : c) ASSERT_TRUE(static_cast<bool>(row >> v));
            EXPECT_TRUE(colour_ok(c[0], c[1], c[2]));
            EXPECT_TRUE(colour_ok(c[3], c[4], c[5]));
        }
        int ships = std::stoi(lines.at(next++));
        EXPECT_GE(ships, 1);
        EXPECT_LE(ships, 3);
        for (int i = 0; i < ships; ++i) {
            std::istringstream row(lines.at(next++));
            int c[3];
            for (int& v : c) ASSERT_TRUE(static_cast<bool>(row >> v));
            EXPECT_TRUE(colour_ok(c[0], c[1], c[2]));
        }
        // Leftover lines mean that a count is smaller than the number of rows written under it.
        EXPECT_EQ(next, lines.size()) << "unexpected extra data lines";
    }
    // Guards against a wrong or nearly empty directory, where the loop would check little or
    // nothing.
    EXPECT_GE(scripts, 6);
    // The set keeps each name once, so two scripts sharing a picture make it smaller than the
    // script count.
    EXPECT_EQ(pictures.size(), static_cast<size_t>(scripts)) << "each script should have its own background";
}

// -------------------------------------------------------------- generator

TEST(AssetGenerator, OutputIsTheSameEveryRun) {
    // Generates everything a second time and compares it with the kept first result, so state
    // carried over between calls or unseeded randomness shows up as a difference.
    std::vector<assets::AssetFile> again = assets::make_all_assets();
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(again.size(), all_files().size());
    for (size_t i = 0; i < again.size(); ++i) {
        EXPECT_EQ(again[i].path, all_files()[i].path);
        // Comparing inside EXPECT_TRUE makes a failure print the path rather than the file's
        // bytes.
        EXPECT_TRUE(again[i].data == all_files()[i].data) << again[i].path;
    }
}

}  // namespace
