#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim_tables.h"
#include "support.h"

using namespace testing_support;

namespace {

TEST(SimTables, ChecksumIsFnv1aOverLittleEndianEntries) {
    const uint8_t a[] = {'a'};
    EXPECT_EQ(TableChecksum(a, 1, 1), 0xaf63dc4c8601ec8cull);  // FNV-1a of "a"
    // Wider entries are taken low byte first, whatever the machine's order.
    const uint8_t bytes[] = {0x34, 0x12, 0x78, 0x56};
    const uint16_t halves[] = {0x1234, 0x5678};
    const uint32_t word[] = {0x56781234};
    EXPECT_EQ(TableChecksum(halves, 2, 2), TableChecksum(bytes, 4, 1));
    EXPECT_EQ(TableChecksum(word, 1, 4), TableChecksum(bytes, 4, 1));
    EXPECT_NE(TableChecksum(bytes, 3, 1), TableChecksum(bytes, 4, 1));
}

// Every build, on every processor, must build exactly these tables: replays
// recorded with them replay only with them.  A C library that rounds its sine,
// cosine or arc functions differently shows up here first.
TEST(SimTables, TheTablesAreTheOnesEveryBuildShares) {
    ScratchDir dir;
    std::string cmd = std::string(VELKARIS_SIM_PATH) + " tables >'" + dir.file("tables.txt") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(dir.read("tables.txt"),
              "cos_look fbe83989b68d48d9\n"
              "sin_look f54bbb27a2eebe23\n"
              "cos_look2 4b77c959f77bd799\n"
              "sin_look2 6b5d85c0160bb76d\n"
              "refractionTable ef199cf99d380de1\n"
              "RGBColour_range 78b59fe8608ecf0f\n");
}

}  // namespace
