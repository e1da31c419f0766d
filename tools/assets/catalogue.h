// The complete list of files the generator produces, as paths relative to
// the run directory together with their bytes.
#pragma once

#include <string>
#include <vector>

#include "bytes.h"

namespace assets {

struct AssetFile {
    std::string path;  // relative to the run directory, '/' separated
    Bytes data;
};

std::vector<AssetFile> make_pictures();
std::vector<AssetFile> make_sounds();
std::vector<AssetFile> make_music();

// Everything above plus the small text files (musicdir.cfg).
std::vector<AssetFile> make_all_assets();

// The desktop icon at the sizes a desktop asks for, as PNG files under a
// hicolor icon theme ("hicolor/48x48/apps/velkaris.png"); not part of the
// run directory.
std::vector<AssetFile> make_icons();
extern const int kIconSizes[4];

}  // namespace assets
