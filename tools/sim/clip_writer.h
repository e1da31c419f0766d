// Pictures of the game's 320 × 240 RGB565 screen for sharing: an animated
// GIF (giflib) or numbered PNG files (libpng), each pixel repeated
// scale × scale.  5- and 6-bit levels are widened by repeating their top
// bits, as the desktop window shows them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GifFileType;

class GifClip {
public:
    GifClip() = default;
    ~GifClip();
    GifClip(const GifClip&) = delete;
    GifClip& operator=(const GifClip&) = delete;

    // Creates the file; the clip loops forever.
    bool open(const std::string& path, int scale, std::string* error);
    // Adds a frame shown for delay_cs hundredths of a second.  Delays are
    // kept exact over the clip: 2.5 is written as 2, 3, 2, 3, ...
    // `pixels` is the screen, `pitch` bytes from row to row.
    bool add(const uint16_t* pixels, int pitch, double delay_cs, std::string* error);
    bool close(std::string* error);
    int frames() const { return frames_; }

private:
    GifFileType* gif_ = nullptr;
    int scale_ = 1;
    int frames_ = 0;
    double time_cs_ = 0;      // exact time of all frames added
    long written_cs_ = 0;     // whole hundredths written so far
    std::vector<uint16_t> previous_;  // the last frame added
};

// Writes one screen as a PNG file.
bool WritePngFrame(const std::string& path, const uint16_t* pixels, int pitch, int scale, std::string* error);

// Up to 255 colours for the given RGB565 values (with repeats), chosen by
// median cut; `index` gets, for every 565 value present, its colour's
// position.  Fewer distinct values than that come out exactly.
struct Rgb8 {
    uint8_t r, g, b;
};
std::vector<Rgb8> ChooseColours(const std::vector<uint16_t>& values, std::vector<uint8_t>* index);
