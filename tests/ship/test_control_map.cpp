// The control map: the console's and a desktop pad's defaults, and the
// controls file that replaces an action's keys and buttons.
#include <gtest/gtest.h>

#include <SDL.h>
#include <algorithm>
#include <vector>

#include "core/platform.h"
#include "ship/control_map.h"
#include "ship/input.h"
#include "support.h"

namespace {

// Each test starts from the console map with scripted input on. TearDown runs before the members
// are destroyed, so held keys and buttons are dropped while video_ still exists, and saved_,
// declared first, goes last.
class ControlMapTest : public ::testing::Test {
protected:
    testing_support::SavedGlobals saved_;
    testing_support::VideoSystem video_;  // SDL names the keys

    void SetUp() override {
        Host_UseScriptedInput();
        SetDefaultControls(false);
    }
    void TearDown() override { Host_ClearScriptedInput(); }

    // Copies just the first keyCount entries, so comparisons check both number and order and
    // ignore whatever lies past the count.
    static std::vector<int> keys(int action) {
        const ControlBinding& b = ControlMap[action];
        return std::vector<int>(b.keys, b.keys + b.keyCount);
    }
    static std::vector<int> buttons(int action) {
        const ControlBinding& b = ControlMap[action];
        return std::vector<int>(b.buttons, b.buttons + b.buttonCount);
    }
};

TEST_F(ControlMapTest, DesktopPadDefaultsKeepTheKeys) {
    SetDefaultControls(true);
    EXPECT_TRUE(ControlPadDirections);
    EXPECT_EQ(buttons(CONTROL_THRUST), std::vector<int>({0}));    // A
    EXPECT_EQ(buttons(CONTROL_SPECIAL), std::vector<int>({1}));   // B
    EXPECT_EQ(buttons(CONTROL_FINE), std::vector<int>({2}));      // X
    EXPECT_EQ(buttons(CONTROL_BACK), std::vector<int>({7, 6}));   // Start, Back
    EXPECT_EQ(buttons(CONTROL_VOLUME_UP), std::vector<int>({5}));
    EXPECT_EQ(buttons(CONTROL_VOLUME_DOWN), std::vector<int>({4}));
    EXPECT_TRUE(buttons(CONTROL_LEFT).empty());
    EXPECT_EQ(keys(CONTROL_THRUST), std::vector<int>({SDLK_x, SDLK_LCTRL, SDLK_TAB}));

    // The loop's pause check follows the back action's buttons.
    Host_SetScriptedButton(9, true);
    // Button 9 is a back button in the console map but not in the pad map, where back is 7 and 6,
    // so holding it does nothing here.
    EXPECT_EQ(BackButtonHeld(), 0);
    Host_SetScriptedButton(7, true);
    EXPECT_EQ(BackButtonHeld(), 1);
    SetDefaultControls(false);
    EXPECT_FALSE(ControlPadDirections);
    // Buttons 7 and 9 are both still down; releasing them lets 9 alone prove that the console
    // binding is back.
    Host_ClearScriptedInput();
    Host_SetScriptedButton(9, true);
    EXPECT_EQ(BackButtonHeld(), 1);
}

TEST_F(ControlMapTest, ALineReplacesThatActionOnly) {
    SampleActions(false);  // the map as it was is read once before it changes
    std::string messages;
    // Covers comments, blank lines, mixed case and a missing button list. The return value counts
    // rejected lines, so 0 means all were accepted.
    EXPECT_EQ(ApplyControlsText("# my pad\n\nthrust w joy0   # A\nFINE Left_Shift JOY4\nvolume_up = joy31\n"
                                "special\n",
                                "controls.cfg", &messages),
              0);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(keys(CONTROL_THRUST), std::vector<int>({SDLK_w}));
    EXPECT_EQ(buttons(CONTROL_THRUST), std::vector<int>({0}));
    EXPECT_EQ(keys(CONTROL_FINE), std::vector<int>({SDLK_LSHIFT}));
    EXPECT_EQ(buttons(CONTROL_FINE), std::vector<int>({4}));
    // The "=" in "volume_up = joy31" is read as a key name, not as an assignment sign.
    EXPECT_EQ(keys(CONTROL_VOLUME_UP), std::vector<int>({SDLK_EQUALS}));
    EXPECT_EQ(buttons(CONTROL_VOLUME_UP), std::vector<int>({31}));
    EXPECT_TRUE(keys(CONTROL_SPECIAL).empty());  // an empty line unbinds
    EXPECT_TRUE(buttons(CONTROL_SPECIAL).empty());
    // Untouched actions keep the console's controls.
    EXPECT_EQ(keys(CONTROL_LEFT), std::vector<int>({SDLK_LEFT}));
    EXPECT_EQ(buttons(CONTROL_LEFT), std::vector<int>({2, 1, 3}));

    // The new map drives the actions.
    Host_SetScriptedKey(SDLK_w, true);
    SampleActions(false);
    EXPECT_EQ(actionFire, 1);
    Host_ClearScriptedInput();
    // Both x and button 15 fire under the console map; neither may once the thrust line has
    // replaced its keys and buttons.
    Host_SetScriptedKey(SDLK_x, true);
    Host_SetScriptedButton(15, true);
    SampleActions(false);
    EXPECT_EQ(actionFire, 0);
    const uint8_t no_keys[SDLK_LAST] = {};
    // Bit n of the mask is button n, and bit n of the result is action n. Button 31 needs the top
    // bit, hence the unsigned shift.
    EXPECT_EQ(ControlsHeld(no_keys, 1u << 31), 1u << CONTROL_VOLUME_UP);
    EXPECT_EQ(ControlsHeld(no_keys, 1u << 15), 0u);
}

TEST_F(ControlMapTest, UnknownNamesAreRejectedWithALineNamingThem) {
    const struct { const char* line; const char* named; } cases[] = {
        {"thurst w", "'thurst'"},
        {"thrust w wiggle", "'wiggle'"},
        {"thrust joy32", "'joy32'"},
        {"thrust joyx", "'joyx'"},
        {"thrust joy", "'joy'"},
        {"thrust a b c d e f g h i", "more than 8 keys"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Without this reset, left and right would still hold a and d from the previous case, and
        // the checks on the good lines would prove nothing.
        SetDefaultControls(false);
        std::string messages;
        EXPECT_EQ(ApplyControlsText(std::string("left a\n") + c.line + "\nright d\n", "controls.cfg", &messages), 1);
        EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
        EXPECT_EQ(messages.rfind("controls.cfg:2: ", 0), 0u) << messages;
        EXPECT_NE(messages.find(c.named), std::string::npos) << messages;
        // The bad line changes nothing; the good lines around it apply.
        EXPECT_EQ(keys(CONTROL_THRUST), std::vector<int>({SDLK_x, SDLK_LCTRL, SDLK_TAB}));
        // Matters most for "thrust w wiggle": w is valid, yet it must not be bound when a later
        // name on the line fails.
        EXPECT_EQ(buttons(CONTROL_THRUST), std::vector<int>({15, 13, 10}));
        EXPECT_EQ(keys(CONTROL_LEFT), std::vector<int>({SDLK_a}));
        EXPECT_EQ(keys(CONTROL_RIGHT), std::vector<int>({SDLK_d}));
    }
}

}  // namespace
