#include "music_tracks.h"

#include <sstream>
#include <stdexcept>

#include "music_instruments.h"

namespace assets {

namespace {

constexpr int kBar = 16;  // rows per bar: four beats of four rows

constexpr int kDrums = 0, kBassCh = 1, kLeadCh = 2, kArpCh = 3;

// Pan positions (8xx, 0x00 left .. 0x80 centre .. 0xFF right). Without them
// the player pans the four channels hard left and right as the Amiga did;
// kick and bass belong near the middle, lead and arpeggio a little apart.
constexpr int kPan[kModChannels] = {0x78, 0x88, 0xB0, 0x50};

// Sample slots shared by all three tracks (1-based, as in the pattern data).
enum Slot { kKick = 1, kSnare, kHat, kOpenHat, kBass, kLead, kPluck, kPad, kBell };

std::vector<ModSample> instrument_bank() {
    return {make_kick(), make_snare(), make_hat(),   make_open_hat(), make_bass(),
            make_lead(), make_pluck(), make_pad(),   make_bell()};
}

// One pattern's worth of music, written the way a tracker user thinks:
//   chords  - 4 (one per bar) or 8 (two per bar) chord names
//   drums   - 16-step bars: k kick, s snare, h hat, o open hat, . nothing;
//             one bar repeats, four bars give a bar each
//   bass    - 16-step rhythm repeated every bar: R root, O root an octave
//             up, F fifth, T the chord's third, - cut, . hold/nothing
//   arp     - 16-step rhythm: 0..3 chord tone, - cut, . hold/nothing
//   melody  - "E-3:4 D-3:2 r:2 ..." notes with lengths in rows, r a rest;
//             must add up to 64 rows. Notes of four rows or more get a
//             gentle vibrato after their first two rows.
struct Section {
    std::vector<std::string> chords;
    std::vector<std::string> drums;
    std::string bass;
    std::string arp;
    std::string melody;
    int lead_sample = kLead;
    int arp_sample = kPluck;
    int arp_octave = 2;
};

struct Tempo {
    int speed;  // ticks per row
    int bpm;    // tempo: one tick = 2.5 / bpm seconds
};

void put_note(ModPattern& p, int row, int ch, int note_index, int sample) {
    ModCell& c = p.cells[row][ch];
    c.period = mod_period(note_index);
    c.sample = static_cast<uint8_t>(sample);
}

void put_effect(ModPattern& p, int row, int ch, int effect, int param) {
    ModCell& c = p.cells[row][ch];
    if (c.effect != 0 || c.param != 0) throw std::logic_error("music: two effects in one cell");
    c.effect = static_cast<uint8_t>(effect);
    c.param = static_cast<uint8_t>(param);
}

void cut(ModPattern& p, int row, int ch) { put_effect(p, row, ch, 0xC, 0); }  // volume 0

const Chord& chord_at(const std::vector<Chord>& chords, int row) {
    return chords[static_cast<size_t>(row) * chords.size() / kModRows];
}

void write_drums(ModPattern& p, const Section& s) {
    for (int row = 0; row < kModRows; ++row) {
        const std::string& bar = s.drums[s.drums.size() == 1 ? 0 : static_cast<size_t>(row / kBar)];
        switch (bar.at(row % kBar)) {
            case 'k': put_note(p, row, kDrums, parse_note("C-2"), kKick); break;
            case 's': put_note(p, row, kDrums, parse_note("C-3"), kSnare); break;
            case 'h': put_note(p, row, kDrums, parse_note("C-3"), kHat); break;
            case 'o': put_note(p, row, kDrums, parse_note("C-3"), kOpenHat); break;
            case '.': break;
            default: throw std::invalid_argument("music: unknown drum step");
        }
    }
}

void write_bass(ModPattern& p, const Section& s, const std::vector<Chord>& chords) {
    for (int row = 0; row < kModRows; ++row) {
        const Chord& c = chord_at(chords, row);
        int offset;
        switch (s.bass.at(row % kBar)) {
            case 'R': offset = 0; break;
            case 'O': offset = 12; break;
            case 'F': offset = 7; break;
            case 'T': offset = c.tones[1]; break;
            case '-': cut(p, row, kBassCh); continue;
            case '.': continue;
            default: throw std::invalid_argument("music: unknown bass step");
        }
        put_note(p, row, kBassCh, c.root + offset, kBass);  // octave 1
    }
}

void write_arp(ModPattern& p, const Section& s, const std::vector<Chord>& chords) {
    for (int row = 0; row < kModRows; ++row) {
        char step = s.arp.at(row % kBar);
        if (step == '.') continue;
        if (step == '-') {
            cut(p, row, kArpCh);
            continue;
        }
        if (step < '0' || step > '3') throw std::invalid_argument("music: unknown arp step");
        const Chord& c = chord_at(chords, row);
        int note = (s.arp_octave - 1) * 12 + c.root + c.tones[step - '0'];
        put_note(p, row, kArpCh, note, s.arp_sample);
    }
}

void write_melody(ModPattern& p, const Section& s) {
    std::istringstream in(s.melody);
    std::string token;
    int row = 0;
    while (in >> token) {
        size_t colon = token.find(':');
        if (colon == std::string::npos) throw std::invalid_argument("music: melody token without length");
        std::string name = token.substr(0, colon);
        int len = std::stoi(token.substr(colon + 1));
        if (len <= 0 || row + len > kModRows) throw std::invalid_argument("music: melody does not fit the pattern");
        if (name == "r") {
            cut(p, row, kLeadCh);
        } else {
            put_note(p, row, kLeadCh, parse_note(name), s.lead_sample);
            // Vibrato 4xy: speed 4, depth 3, only on notes long enough to sing.
            if (len >= 4)
                for (int r = row + 2; r < row + len; ++r) put_effect(p, r, kLeadCh, 0x4, 0x43);
        }
        row += len;
    }
    if (row != kModRows) throw std::invalid_argument("music: melody must fill 64 rows");
}

ModPattern build_pattern(const Section& s, const Tempo& tempo) {
    ModPattern p{};
    std::vector<Chord> chords;
    for (const std::string& name : s.chords) chords.push_back(parse_chord(name));
    if (chords.empty() || kModRows % chords.size() != 0) throw std::invalid_argument("music: chords must divide the pattern");
    if (!s.drums.empty()) write_drums(p, s);
    if (!s.bass.empty()) write_bass(p, s, chords);
    if (!s.melody.empty()) write_melody(p, s);
    if (!s.arp.empty()) write_arp(p, s, chords);
    // Every pattern restates the tempo and the panning, so playback that
    // starts or loops anywhere sounds the same. The tempo takes row 0; each
    // pan command goes into its channel's first free effect slot.
    put_effect(p, 0, kDrums, 0xF, tempo.speed);
    put_effect(p, 0, kArpCh, 0xF, tempo.bpm);
    for (int ch = 0; ch < kModChannels; ++ch) {
        int row = 0;
        while (p.cells[row][ch].effect != 0 || p.cells[row][ch].param != 0) ++row;
        put_effect(p, row, ch, 0x8, kPan[ch]);
    }
    return p;
}

Module assemble(const std::string& title, const Tempo& tempo, const std::vector<Section>& sections,
                const std::vector<uint8_t>& order) {
    Module m;
    m.title = title;
    m.samples = instrument_bank();
    for (const Section& s : sections) m.patterns.push_back(build_pattern(s, tempo));
    m.order = order;
    return m;
}

}  // namespace

int parse_note(const std::string& name) {
    static const char* const names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    if (name.size() == 3) {
        for (int i = 0; i < 12; ++i) {
            if (name.compare(0, 2, names[i]) == 0 && name[2] >= '1' && name[2] <= '3')
                return (name[2] - '1') * 12 + i;
        }
    }
    throw std::invalid_argument("music: bad note name " + name);
}

Chord parse_chord(const std::string& name) {
    static const int letter_semis[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (name.empty() || name[0] < 'A' || name[0] > 'G') throw std::invalid_argument("music: bad chord " + name);
    int root = letter_semis[name[0] - 'A'];
    size_t i = 1;
    if (i < name.size() && name[i] == '#') { root += 1; ++i; }
    else if (i < name.size() && name[i] == 'b') { root += 11; ++i; }
    root %= 12;
    std::string q = name.substr(i);
    Chord c{root, {0, 4, 7, 12}};
    if (q == "") { c = {root, {0, 4, 7, 12}}; }
    else if (q == "m") { c = {root, {0, 3, 7, 12}}; }
    else if (q == "7") { c = {root, {0, 4, 7, 10}}; }
    else if (q == "m7") { c = {root, {0, 3, 7, 10}}; }
    else if (q == "maj7") { c = {root, {0, 4, 7, 11}}; }
    else if (q == "sus4") { c = {root, {0, 5, 7, 12}}; }
    else throw std::invalid_argument("music: bad chord quality " + name);
    return c;
}

Module compose_climb() {
    // The main theme: i-VI-III-VII in A minor, funky octave bass, a plucked
    // arpeggio under a singing pulse lead. 125 BPM, six ticks a row.
    const Tempo tempo{6, 125};
    const std::vector<std::string> prog = {"Am", "F", "C", "G"};
    const std::vector<std::string> beat = {"k.h.s.h.k.hks.h.", "k.h.s.h.k.hks.h.", "k.h.s.h.k.hks.h.", "k.h.s.h.k.s.ssso"};
    const std::string bass = "R.RO.RR.R.RO.RFO";
    const std::string arp = "0.1.2.1.3.1.2.1.";

    Section intro{prog, {"k...h...k...h...", "k...h...k...h...", "k...h...k...h...", "k...h...k.h.s.so"}, bass, arp, ""};
    Section theme{prog, beat, bass, arp,
                  "E-3:4 D-3:2 C-3:2 D-3:2 E-3:2 A-2:4 "
                  "C-3:4 A-2:2 C-3:2 F-3:4 E-3:4 "
                  "E-3:2 G-3:2 E-3:2 D-3:2 C-3:4 D-3:2 E-3:2 "
                  "D-3:6 B-2:2 G-2:4 r:4"};
    Section answer{prog, beat, bass, arp,
                   "E-3:4 D-3:2 C-3:2 D-3:2 E-3:2 A-3:4 "
                   "G-3:2 F-3:2 E-3:2 D-3:2 C-3:4 A-2:4 "
                   "G-2:2 C-3:2 E-3:2 G-3:2 F-3:2 E-3:2 D-3:2 C-3:2 "
                   "B-2:4 D-3:4 G-3:6 r:2"};
    Section bridge{{"F", "G", "Em", "Am"}, beat, "R.R.O.R.R.R.O.RO", "0.1.2.3.0.1.2.3.",
                   "A-2:2 C-3:2 F-3:4 E-3:2 F-3:2 G-3:4 "
                   "G-3:2 F-3:2 D-3:4 B-2:4 D-3:4 "
                   "E-3:4 G-3:4 B-3:4 A-3:2 G-3:2 "
                   "A-3:8 E-3:4 C-3:4"};
    Section breakdown{prog, {"h.h.h.h.h.h.h.h.", "h.h.h.h.h.h.h.h.", "h.h.h.h.h.h.h.h.", "h.h.h.h.k.k.s.so"},
                      "R...............", "0123012301230123",
                      "A-2:16 F-2:8 A-2:8 G-2:8 C-3:8 B-2:16"};
    return assemble("velkaris climb", tempo, {intro, theme, answer, bridge, breakdown},
                    {0, 1, 2, 3, 1, 2, 4, 3, 2});
}

Module compose_drift() {
    // Slow and airy: seventh chords in D minor, a soft pad, and a bell
    // melody that later hands over to the pulse lead. 100 BPM.
    const Tempo tempo{6, 100};
    const std::vector<std::string> prog = {"Dm7", "Bbmaj7", "Gm7", "A"};
    const std::vector<std::string> beat = {"k...h...s...h...", "k...h...s...h.h.", "k...h...s...h...", "k...h...s...h.ho"};
    const std::string bass = "R.......R...F...";
    const std::string pad = "0...1...2...1...";

    Section intro{prog, {}, "", "0.......2.......",
                  "A-2:16 F-2:16 D-2:16 C#2:16"};
    intro.arp_sample = kPad;
    intro.lead_sample = kBell;
    Section verse{prog, beat, bass, pad,
                  "A-2:4 C-3:4 D-3:4 F-3:4 "
                  "E-3:6 D-3:2 A-2:8 "
                  "A#2:4 A-2:4 G-2:4 D-3:4 "
                  "C#3:6 E-3:2 A-3:8"};
    verse.arp_sample = kPad;
    verse.lead_sample = kBell;
    Section verse2{prog, beat, bass, pad,
                   "F-3:2 E-3:2 D-3:4 C-3:4 A-2:4 "
                   "D-3:4 F-3:4 A-3:8 "
                   "G-3:4 F-3:4 D-3:4 A#2:4 "
                   "A-2:4 C#3:4 E-3:8"};
    verse2.arp_sample = kPad;
    verse2.lead_sample = kBell;
    Section soar{prog, beat, bass, "0.1.2.3.2.1.0.1.", "A-3:16 G-3:8 F-3:8 D-3:16 E-3:16"};
    soar.arp_sample = kPluck;
    return assemble("velkaris drift", tempo, {intro, verse, verse2, soar}, {0, 1, 2, 3, 1, 2, 0});
}

Module compose_rush() {
    // Fast and urgent: E minor with a borrowed B major, galloping octave
    // bass and sixteenth-note arpeggios. Five ticks a row at 150 BPM.
    const Tempo tempo{5, 150};
    const std::vector<std::string> prog = {"Em", "C", "D", "B"};
    const std::vector<std::string> beat = {"k.hhs.hhk.hks.hh", "k.hhs.hhk.hks.hh", "k.hhs.hhk.hks.hh", "k.hhs.hhk.s.ssso"};
    const std::string bass = "R.O.R.O.R.O.R.O.";
    const std::string arp = "0123012301230123";

    Section intro{prog, {"k...k...k...k..."}, bass, "0.1.2.3.0.1.2.3.", ""};
    Section run{prog, beat, bass, arp,
                "B-2:2 E-3:2 G-3:2 B-3:2 A-3:2 G-3:2 F#3:2 G-3:2 "
                "E-3:6 G-3:2 E-3:4 C-3:4 "
                "D-3:2 F#3:2 A-3:2 F#3:2 D-3:4 A-2:4 "
                "B-2:4 D#3:4 F#3:4 B-3:4"};
    Section climb{{"C", "D", "Em", "Em"}, beat, bass, arp,
                  "G-3:4 E-3:4 C-3:4 E-3:4 "
                  "F#3:4 A-3:4 D-3:4 F#3:4 "
                  "G-3:2 F#3:2 E-3:2 D-3:2 E-3:4 B-2:4 "
                  "E-3:12 r:4"};
    Section breath{prog, {"h.h.h.h.h.h.h.h.", "h.h.h.h.h.h.h.h.", "h.h.h.h.h.h.h.h.", "h.h.h.h.k.k.kkso"},
                   "R.......R.......", arp, "E-3:16 C-3:16 D-3:16 D#3:16"};
    return assemble("velkaris rush", tempo, {intro, run, climb, breath}, {0, 1, 2, 1, 2, 3, 1, 2, 1, 2});
}

const std::vector<MusicTrack>& music_tracks() {
    static const std::vector<MusicTrack> list = {
        {"climb.mod", compose_climb},
        {"drift.mod", compose_drift},
        {"rush.mod", compose_rush},
    };
    return list;
}

}  // namespace assets
