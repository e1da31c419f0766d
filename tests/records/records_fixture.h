// A fixture for the replay and high score tests: the working directory is a
// fresh scratch directory (with HiScore/) for the test's length, the replay
// stream starts closed and empty, and the shared globals go back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/state.h"
#include "support.h"

namespace records_test {

// One replay pair as stored: (count, input).
struct Pair {
    int count;
    int input;
    bool operator==(const Pair& o) const { return count == o.count && input == o.input; }
};
std::ostream& operator<<(std::ostream& out, const Pair& p);

// A replay file's bytes: the 52-byte header from `g` (seed and results as
// given) followed by the pairs, padded with zero bytes to whole blocks (at
// least one).
std::string ReplayBytes(const GlobalStateRecord& g, uint32_t seed, uint32_t score, int32_t height,
                        const std::vector<Pair>& pairs);

class RecordsTest : public ::testing::Test {
protected:
    testing_support::SavedGlobals saved_;  // first: destroyed last
    testing_support::ScratchDir dir_;

    void SetUp() override;
    void TearDown() override;

    void Write(const std::string& name, const std::string& bytes) const { dir_.write(name, bytes); }
    std::string Read(const std::string& name) const { return dir_.read(name); }
    bool Exists(const std::string& name) const;
    // The names in the scratch directory and in HiScore/, sorted.
    std::vector<std::string> Listing() const;

private:
    std::string previous_;
};

// Whole games without a window, in the scratch directory: the tables and
// the ship are set up, no level script is listed (levels keep the menu
// picture), controls are scripted and none is held.
class ReplayGameTest : public RecordsTest {
protected:
    testing_support::ScratchScreen screen_;

    void SetUp() override;
    void TearDown() override;
    // One logic step of play with these controls held.
    void PlayFrame(bool back = false);
};

// The (count, input) pairs of a replay file's blocks up to the first count-0
// pair, and whether every byte after that is zero.
std::vector<Pair> StoredPairs(const std::string& bytes, bool* zero_tail = nullptr);

}  // namespace records_test
