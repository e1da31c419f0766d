// A drawing step remembered by its result.  Some overlays (the pause menu's
// panel and texts) are drawn frame after frame over a playfield that does
// not move, and so put down the same pixels each time.  A PatchCache keeps a
// rectangle of the screen as it was before the step and as the step left
// it; when the rectangle holds the same pixels before the step as last time,
// and the step's other inputs (its key) are the same, the pixels it left are
// copied back instead of drawing again.  The picture is the same either way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SDL_Surface;

class PatchCache {
public:
    // Draws draw() onto the rows [y, y + h) of the 16-bit surface, or copies
    // back what it drew there before.  draw() must change nothing outside
    // those rows, and depend on nothing but their pixels and what key holds
    // (its texts, colours, positions and the like, as bytes: compared
    // whole, never hashed, so two different steps are never taken for one).  A surface
    // that is not 16-bit, or rows outside it, just draw.
    void Draw(SDL_Surface* surface, int y, int h, const std::string& key, const std::function<void()>& draw);
    // Forgets what was drawn (the next Draw draws).
    void Forget() { valid_ = false; }
    // How many Draw calls copied back, and how many drew, since the start.
    uint64_t reused() const { return reused_; }
    uint64_t drawn() const { return drawn_; }

private:
    std::vector<uint8_t> before_, after_, now_;
    const SDL_Surface* surface_ = nullptr;
    std::string key_;
    int y_ = 0, h_ = 0, pitch_ = 0;
    bool valid_ = false;
    uint64_t reused_ = 0, drawn_ = 0;
};
