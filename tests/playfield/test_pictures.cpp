// Pictures from disk of any size, depth or state of damage: the background
// and its water refraction, and the name entry keys, never read outside a
// picture and never keep one that failed to load.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/screen.h"
#include "core/state.h"
#include "playfield/background.h"
#include "playfield/water.h"
#include "screens/name_entry.h"
#include "support.h"

using testing_support::SavedGlobals;
using testing_support::ScratchDir;

namespace {

void put16(std::string* s, unsigned v) { s->push_back((char)(v & 0xFF)); s->push_back((char)(v >> 8)); }
void put32(std::string* s, uint32_t v) { put16(s, v & 0xFFFF); put16(s, v >> 16); }

// An uncompressed bottom-up BMP with `bits` per pixel (8 with a grey
// palette, 24 or 32); every pixel value is (x + 3y) in each channel.
std::string make_bmp(int w, int h, int bits) {
    std::string rows;
    for (int y = h - 1; y >= 0; --y) {
        std::string row;
        for (int x = 0; x < w; ++x) {
            char v = (char)(x + 3 * y);
            row.append(bits / 8, v);
        }
        while (row.size() % 4) row.push_back(0);
        rows += row;
    }
    std::string palette;
    if (bits == 8)
        for (int i = 0; i < 256; ++i) palette += std::string(3, (char)i) + '\0';
    std::string out = "BM";
    uint32_t offset = 14 + 40 + (uint32_t)palette.size();
    put32(&out, offset + (uint32_t)rows.size());
    put32(&out, 0);
    put32(&out, offset);
    put32(&out, 40);
    put32(&out, (uint32_t)w);
    put32(&out, (uint32_t)h);
    put16(&out, 1);
    put16(&out, (unsigned)bits);
    put32(&out, 0);
    put32(&out, (uint32_t)rows.size());
    put32(&out, 2835);
    put32(&out, 2835);
    put32(&out, bits == 8 ? 256 : 0);
    put32(&out, 0);
    return out + palette + rows;
}

// A 1 x 1 picture whose header says 257 planes and 0x1802 bits per pixel.
std::string bad_depth() {
    std::string b = make_bmp(1, 1, 24);
    b[26] = 1; b[27] = 1;
    b[28] = 2; b[29] = 0x18;
    return b;
}

// Found by fuzz_picture: 255 x 56321 pixels of 0x1500 bits each, for which
// SDL's reader asked for a surface of some 2^64 bytes.
std::string absurd_size() {
    std::string b = make_bmp(1, 1, 24);
    const unsigned char header[] = {0x2e, 0xfe, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x01,
                                    0xdc, 0x00, 0x00, 0x00, 0x01, 0x00, 0x15};
    b.replace(14, sizeof header, reinterpret_cast<const char*>(header), sizeof header);
    return b;
}

// A 32-bit picture whose header claims w x h pixels but holds only one.
std::string claimed_size(int32_t w, int32_t h) {
    std::string b = make_bmp(1, 1, 32);
    std::memcpy(&b[18], &w, 4);
    std::memcpy(&b[22], &h, 4);
    return b;
}

struct Pictures : testing::Test {
    SavedGlobals saved;
    ScratchDir dir;
    std::string cwd;
    bool startedVideo = false;

    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        if (!SDL_WasInit(SDL_INIT_VIDEO)) startedVideo = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        ASSERT_TRUE(SDL_WasInit(SDL_INIT_VIDEO)) << SDL_GetError();
        screenBufferH = SDL_SetVideoMode(320, 240, 16, SDL_SWSURFACE);
        ASSERT_NE(screenBufferH, nullptr) << SDL_GetError();
        const SDL_PixelFormat* f = screenBufferH->format;
        BackBufferH = SDL_CreateRGBSurface(SDL_SWSURFACE, 160, 120, 16, f->Rmask, f->Gmask, f->Bmask, 0);
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        cwd = buf;
        ASSERT_EQ(mkdir(dir.file("Images").c_str(), 0700), 0);
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
    }
    void TearDown() override {
        FreeBackground();
        FreeKeyboardPictures();
        ResetWater(true);
        if (BackBufferH) SDL_FreeSurface(BackBufferH);
        if (!cwd.empty()) {
            EXPECT_EQ(chdir(cwd.c_str()), 0);
        }
        if (startedVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

TEST_F(Pictures, AnySizeDepthOrDamageLoadsWholeOrNotAtAll) {
    const std::string good = make_bmp(160, 120, 24);
    const struct { const char* name; std::string bytes; bool loads; } cases[] = {
        {"playfield 160x120, 24 bits", good, true},
        {"1x1", make_bmp(1, 1, 24), true},
        {"4000x10", make_bmp(4000, 10, 24), true},
        {"8-bit palette", make_bmp(64, 48, 8), true},
        {"32 bits", make_bmp(40, 30, 32), true},
        {"empty", "", false},
        {"signature only", "BM", false},
        {"header cut short", good.substr(0, 30), false},
        {"not a picture", std::string(4000, 'x'), false},
        // Found by fuzz_picture: bit count 0x1802 gives SDL a 2-bit surface
        // without a palette, which crashed SDL's conversion.
        {"2 bits without a palette", bad_depth(), false},
        {"absurd size and bit count", absurd_size(), false},
        // Sides over 8192 pixels: rows of more than 64 KiB do not fit SDL's
        // 16-bit pitch, and 16000 x 40000 overflowed its surface size.
        {"17000x1, 32 bits", make_bmp(17000, 1, 32), false},
        {"claims 16000x40000", claimed_size(16000, 40000), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("Images/back0.bmp", c.bytes);
        dir.write("Images/keyok.bmp", c.bytes);
        dir.write("Images/keyback.bmp", c.bytes);
        ChangeBackground(1);
        EXPECT_EQ(backgroundSource != nullptr, c.loads);
        EXPECT_EQ(backgroundDisplay != nullptr, c.loads);
        // Ripples over the picture, then the restore once they have gone.
        MakeWave(80, 60, 400);
        for (int frame = 0; frame < 4; ++frame) {
            UpdateWaveMap();
            HostDrawBackground();
        }
        RestoreBackgroundDisplay();
        HostDrawBackground();
        FreeBackground();
        ResetWater(true);

        LoadKeyboardPictures();
        EXPECT_EQ(KeyOKSurface != nullptr, c.loads);
        HostDrawNameEntry();
        FreeKeyboardPictures();
    }
}

TEST_F(Pictures, APictureCutShortInItsPixelsNeverReadsPastTheFile) {
    const std::string good = make_bmp(160, 120, 24);
    dir.write("Images/back0.bmp", good.substr(0, good.size() / 2));
    ChangeBackground(1);
    // Whatever SDL makes of the missing rows, the picture is either refused
    // or whole, and drawing it stays inside both surfaces.
    if (backgroundSource) {
        EXPECT_EQ(backgroundSource->w, 160);
        EXPECT_EQ(backgroundSource->h, 120);
    }
    MakeWave(80, 60, 400);
    UpdateWaveMap();
    HostDrawBackground();
    RestoreBackgroundDisplay();
}

}  // namespace
