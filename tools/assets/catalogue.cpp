/*
 * Builds the generated files in memory as pairs of path and bytes, by passing each painter's,
 * synthesiser's or composer's result to the matching encoder. make_all_assets() joins the
 * pictures, sounds and music and adds the config file, while make_icons() stands apart and has to
 * be called separately. Nothing here touches the disk.
 */
#include "catalogue.h"

#include "bmp_writer.h"
#include "music_tracks.h"
#include "pictures.h"
#include "png_writer.h"
#include "sounds.h"
#include "wav_writer.h"

namespace assets {

namespace {

// quantize_565 yields exactly width * height * 3 bytes, top row first, which is the size
// encode_bmp24 insists on before it writes anything.
AssetFile picture(const std::string& path, const Image& img, bool dither) {
    return {path, encode_bmp24(img.width(), img.height(), quantize_565(img, dither))};
}

}  // namespace

std::vector<AssetFile> make_pictures() {
    std::vector<AssetFile> out;
    out.push_back(picture("Images/Title.bmp", paint_title(), true));
    out.push_back(picture("Images/back0.bmp", paint_menu_back(), true));
    for (const LevelBackground& bg : level_backgrounds()) out.push_back(picture("Images/" + bg.file, bg.paint(), true));
    // The bar arrives as finished RGB bytes, so it bypasses quantize_565; a buffer that is not
    // kBarW * kBarH * 3 bytes makes encode_bmp24 throw.
    out.push_back({"Images/BottomBar.bmp", encode_bmp24(kBarW, kBarH, render_bottom_bar())});
    // Key pictures are flat pixel art: no dithering, so white stays exactly white.
    out.push_back(picture("Images/keyback.bmp", paint_key_back(), false));
    out.push_back(picture("Images/keyok.bmp", paint_key_ok(), false));
    return out;
}

std::vector<AssetFile> make_sounds() {
    std::vector<AssetFile> out;
    for (const SoundEffect& fx : sound_effects()) out.push_back({"sounds/" + fx.file, encode_wav_mono16(fx.render(), kSfxRate)});
    return out;
}

std::vector<AssetFile> make_music() {
    std::vector<AssetFile> out;
    for (const MusicTrack& t : music_tracks()) out.push_back({"music/" + t.file, encode_mod(t.compose())});
    return out;
}

std::vector<AssetFile> make_all_assets() {
    std::vector<AssetFile> out = make_pictures();
    // The vector each call returns lives until its inner loop ends, so the files can be moved out
    // of it instead of copied.
    for (auto* part : {&make_sounds, &make_music})
        for (AssetFile& f : (*part)()) out.push_back(std::move(f));
    // The game reads the music directory's name from this file.
    const std::string cfg = "# directory holding the game's music modules\nmusic\n";
    out.push_back({"musicdir.cfg", Bytes(cfg.begin(), cfg.end())});
    return out;
}

// The extern declaration in catalogue.h gives this const array external linkage, which lets the
// icon test read it.
const int kIconSizes[4] = {32, 48, 128, 256};

std::vector<AssetFile> make_icons() {
    std::vector<AssetFile> out;
    for (int size : kIconSizes) {
        std::string dim = std::to_string(size) + "x" + std::to_string(size);
        out.push_back({"hicolor/" + dim + "/apps/velkaris.png", encode_png_rgba(size, size, render_icon(size))});
    }
    return out;
}

}  // namespace assets
