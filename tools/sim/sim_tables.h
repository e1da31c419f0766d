// "velkaris-sim tables": the start-up tables as checksums, so that builds for
// different processors can be compared entry for entry without moving the
// tables themselves around.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// 64-bit FNV-1a over `count` entries of `width` bytes (1, 2 or 4), each taken
// as a little-endian number, so the sum depends on the values alone and not
// on the byte order of the machine.
uint64_t TableChecksum(const void* entries, size_t count, int width);

// Builds the angle tables, the refraction table and the particle palette (for
// the 16-bit 5-6-5 screen) as start-up does and writes one "name checksum"
// line per table, the checksum as 16 hex digits.
bool WriteTableChecksums(FILE* out);
