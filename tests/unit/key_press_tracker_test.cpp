// Raw key reports of the platforms turned into one press and one release per keystroke.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "selvaro/key_press_tracker.h"

namespace selvaro::shell {
namespace {

using ::testing::ElementsAreArray;

struct TrackerCase {
    const char* name;
    std::vector<std::pair<std::size_t, KeyReport>> reports;
    std::vector<std::string> events;  // "<id>+" pressed, "<id>-" released
};

class KeyPressTracking : public ::testing::TestWithParam<TrackerCase> {};

TEST_P(KeyPressTracking, GivesOnePressAndOneReleasePerKeystroke) {
    std::vector<std::string> events;
    const Shortcut a{{Modifier::Control, Modifier::Shift}, Key::A};
    const Shortcut q{{Modifier::Control, Modifier::Shift}, Key::Q};
    KeyPressTracker tracker({a, q}, [&](const Shortcut& shortcut, const ShortcutEvent& event) {
        EXPECT_EQ(shortcut, event.id == 0 ? a : q);
        events.push_back(std::to_string(event.id) + (event.state == ShortcutEvent::State::Pressed ? "+" : "-"));
    });
    for (const auto& [index, report] : GetParam().reports) tracker.report(index, report);
    EXPECT_THAT(events, ElementsAreArray(GetParam().events));
}

constexpr auto Down = KeyReport::Down;
constexpr auto Repeat = KeyReport::Repeat;
constexpr auto Up = KeyReport::Up;

INSTANTIATE_TEST_SUITE_P(
    Reports, KeyPressTracking,
    ::testing::Values(TrackerCase{"PressAndRelease", {{0, Down}, {0, Up}}, {"0+", "0-"}},
                      TrackerCase{"HeldKeyRepeatsItsDown", {{0, Down}, {0, Down}, {0, Down}, {0, Up}}, {"0+", "0-"}},
                      TrackerCase{"RepeatReports", {{1, Down}, {1, Repeat}, {1, Repeat}, {1, Up}}, {"1+", "1-"}},
                      TrackerCase{"ReleaseWithoutPress", {{0, Up}, {0, Repeat}}, {}},
                      TrackerCase{"ReleaseTwice", {{0, Down}, {0, Up}, {0, Up}}, {"0+", "0-"}},
                      TrackerCase{"TwoKeystrokes", {{0, Down}, {0, Up}, {0, Down}, {0, Up}}, {"0+", "0-", "0+", "0-"}},
                      TrackerCase{"ShortcutsApart", {{0, Down}, {1, Down}, {0, Up}, {1, Up}}, {"0+", "1+", "0-", "1-"}},
                      TrackerCase{"OutsideTheList", {{2, Down}, {99, Up}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyPressTracker, AHandlerMayEndTheTrackerItIsCalledFrom) {
    std::unique_ptr<KeyPressTracker> tracker;
    tracker = std::make_unique<KeyPressTracker>(
        std::vector<Shortcut>{{{Modifier::Control}, Key::A}},
        [&](const Shortcut&, const ShortcutEvent&) { tracker.reset(); });
    tracker->report(0, KeyReport::Down);
    EXPECT_EQ(tracker, nullptr);
}

}  // namespace
}  // namespace selvaro::shell
