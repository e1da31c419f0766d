// A TrueType font from the system for tests that need real glyphs.  The
// game's own font is part of the staged run tree, which these tests do not
// depend on; tests that need glyphs skip when no font is found.
#pragma once

#include <SDL_ttf.h>
#include <unistd.h>

#include "core/screen.h"
#include "gfx/text.h"

namespace testing_support {

// Opens a system font at 14 point as the game's `font` for the lifetime of
// the object and puts the previous one back afterwards.
class SystemFont {
public:
    SystemFont() : previous_(font) {
        static const char* const kCandidates[] = {
            "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
            "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
            "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
        };
        if (!TTF_WasInit() && TTF_Init() == 0) initialised_ = true;
        for (const char* path : kCandidates) {
            if (access(path, R_OK) != 0) continue;
            opened_ = TTF_OpenFont(path, 14);
            if (opened_) break;
        }
        if (opened_) font = opened_;
    }
    ~SystemFont() {
        // Texts kept from this font go with it.
        ClearTextCache();
        font = previous_;
        if (opened_) TTF_CloseFont(opened_);
        if (initialised_) TTF_Quit();
    }
    bool ok() const { return opened_ != nullptr; }

private:
    _TTF_Font* previous_;
    _TTF_Font* opened_ = nullptr;
    bool initialised_ = false;
};

}  // namespace testing_support
