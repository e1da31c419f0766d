// Shared set-up of the fuzz targets: each runs the game's own loading code
// inside a scratch run tree of its own, so it can be started from any folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Makes a fresh run tree under the system's temporary folder (with the
// bscript, Images, music, sounds and HiScore folders) and enters it; SDL is
// told to use its dummy video and audio drivers.  Called from
// LLVMFuzzerInitialize with its arguments: corpus folders and file flags
// given relative to the folder the target was started in are made absolute,
// and crash inputs are written there too, not into the run tree.
void EnterRunTree(int* argc, char*** argv);

// Opens the 320 × 240 16-bit screen and the playfield surfaces the drawing
// code expects.
void OpenScreen();

// Writes size bytes to path (relative to the run tree), replacing it.
void WriteFile(const char* path, const uint8_t* data, size_t size);

// Removes path and everything below it.
void RemoveTree(const char* path);

}  // namespace fuzz
