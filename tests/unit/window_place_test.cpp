// Where windows go on the monitors, and what is remembered of them across restarts.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_platform.h"
#include "shell/window_places.h"
#include "shell/window_place.h"

namespace selvaro::shell {

// Printed by the tables when a case fails.
void PrintTo(const Rect& rect, std::ostream* out) {
    *out << rect.width << "x" << rect.height << "+" << rect.x << "+" << rect.y;
}

namespace {

using ::testing::Contains;
using ::testing::Not;
using fake::FakeRun;

// A monitor at (x, y) with a 40-pixel panel along its bottom edge.
Monitor monitor(int x, int y, int width, int height, double scale = 1.0) {
    // The panel stays 40 high whatever the scale, so Wide has a work area of 1920x1040 and a
    // 3840x2160 monitor at scale 2.0 has one of 3840x2120. The centred places expected below are
    // worked out from this area, not from the full one.
    return {.area = {x, y, width, height}, .work_area = {x, y, width, height - 40}, .scale = scale};
}

// Laptop and Wide share the same origin, so a layout lists one or the other, not both.
const Monitor Laptop = monitor(0, 0, 1366, 768);
const Monitor Wide = monitor(0, 0, 1920, 1080);
const Monitor RightOfWide = monitor(1920, 0, 2560, 1440);
// Ends exactly where Wide begins, so a place with a negative x can be a good one as long as this
// monitor is listed.
const Monitor LeftOfWide = monitor(-1280, 0, 1280, 1024);

// ---- where a remembered window goes ---------------------------------------------------

struct ScreenCase {
    // Becomes the end of the test's name, so it must be unique within the suite and hold nothing
    // but letters, digits and underscores.
    const char* name;
    Rect place;
    // The monitors, primary first, then the pointer's position, or nullopt when it is not known.
    Screen screen;
    Rect expected;
};

class PlaceOnScreen : public ::testing::TestWithParam<ScreenCase> {};

// A place is kept as it is, even partly off the edge, if enough of it shows and its size fits.
// Otherwise it is centred in the work area of the pointer's monitor, or of the first monitor
// listed when the pointer is unknown.
TEST_P(PlaceOnScreen, KeepsAPlaceThatFitsAMonitorAndCentresOneThatDoesNot) {
    EXPECT_EQ(place_on_screen(GetParam().place, GetParam().screen), GetParam().expected);
}

// At x 1300 a 1200-wide window still shows 620 pixels on Wide and stays; at x 1700 it shows 220
// and is centred: (1920-1200)/2 = 360 and (1040-800)/2 = 120. On Laptop the 800 height is cut to
// the work area's 728, which leaves y at 0, and x becomes (1366-1280)/2 = 43. In the case with no
// pointer RightOfWide is listed first, so it counts as primary although Wide holds the origin:
// 1920+(2560-800)/2 = 2800.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PlaceOnScreen,
    ::testing::Values(
        ScreenCase{"InsideTheOnlyMonitor", {100, 50, 1280, 800}, {{Wide}, Point{5, 5}}, {100, 50, 1280, 800}},
        ScreenCase{"OnTheSecondMonitor", {2200, 100, 1280, 800}, {{Wide, RightOfWide}, Point{5, 5}},
                   {2200, 100, 1280, 800}},
        ScreenCase{"OnAMonitorLeftOfThePrimary", {-1200, 20, 1000, 700}, {{Wide, LeftOfWide}, Point{5, 5}},
                   {-1200, 20, 1000, 700}},
        ScreenCase{"HalfOverTheEdgeStays", {1300, 100, 1200, 800}, {{Wide}, Point{5, 5}}, {1300, 100, 1200, 800}},
        ScreenCase{"MostlyOffTheEdgeIsCentred", {1700, 100, 1200, 800}, {{Wide}, Point{5, 5}},
                   {360, 120, 1200, 800}},
        ScreenCase{"SecondMonitorUnplugged", {2200, 100, 1280, 800}, {{Wide}, Point{5, 5}}, {320, 120, 1280, 800}},
        ScreenCase{"UnpluggedCentresOnThePointersMonitor", {-1200, 20, 1000, 700},
                   {{Wide, RightOfWide}, Point{2000, 900}}, {2700, 350, 1000, 700}},
        ScreenCase{"ResolutionLoweredFitsTheWorkArea", {100, 50, 1280, 800}, {{Laptop}, std::nullopt},
                   {43, 0, 1280, 728}},
        ScreenCase{"PointerUnknownUsesThePrimary", {5000, 5000, 800, 600}, {{RightOfWide, Wide}, std::nullopt},
                   {2800, 400, 800, 600}},
        ScreenCase{"NoMonitorNamedLeavesIt", {5000, 5000, 800, 600}, {{}, Point{1, 1}}, {5000, 5000, 800, 600}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the window that follows the pointer ----------------------------------------------

struct PointerCase {
    const char* name;
    // Where the window is now, or nullopt for one that has not been made yet.
    std::optional<Rect> place;
    Screen screen;
    // Nullopt means that no place can be named, unlike place_on_screen, which hands back the place
    // it was given when there are no monitors.
    std::optional<Rect> expected;
};

class PlaceNearPointer : public ::testing::TestWithParam<PointerCase> {};

// The 480x160 passed here is the size before scaling and serves a window that has no place yet. A
// window that has one keeps its own size when it moves.
TEST_P(PlaceNearPointer, CentresOnThePointersMonitorUnlessAlreadyThere) {
    EXPECT_EQ(place_near_pointer(GetParam().place, 480, 160, GetParam().screen), GetParam().expected);
}

// A new window on RightOfWide lands at 1920+(2560-480)/2 = 2960 and (1400-160)/2 = 620. At scale
// 2.0 the size doubles to 960x320 first and is then centred in 3840x2120, giving 1440 and 900. A
// 600x200 window coming from Wide keeps that size, so it lands at 2900 and 600. A window already
// on the pointer's monitor is not centred again, so a place the user chose there is kept.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PlaceNearPointer,
    ::testing::Values(
        PointerCase{"NewOnThePointersMonitor", std::nullopt, {{Wide, RightOfWide}, Point{3000, 10}},
                    Rect{2960, 620, 480, 160}},
        PointerCase{"NewAtTheMonitorsScale", std::nullopt, {{monitor(0, 0, 3840, 2160, 2.0)}, Point{10, 10}},
                    Rect{1440, 900, 960, 320}},
        PointerCase{"AlreadyOnThePointersMonitorStays", Rect{100, 100, 480, 160},
                    {{Wide, RightOfWide}, Point{500, 500}}, Rect{100, 100, 480, 160}},
        PointerCase{"OnAnotherMonitorMovesAtItsSize", Rect{100, 100, 600, 200},
                    {{Wide, RightOfWide}, Point{3000, 10}}, Rect{2900, 600, 600, 200}},
        PointerCase{"PointerUnknownUsesThePrimary", Rect{2100, 100, 480, 160}, {{Wide, RightOfWide}, std::nullopt},
                    Rect{720, 440, 480, 160}},
        PointerCase{"NoMonitorNamed", Rect{1, 1, 480, 160}, {{}, Point{1, 1}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the file -------------------------------------------------------------------------

constexpr const char* Remembered = R"({"kind": "selvaro-window-memory", "version": 1, "windows": {
    "main": {"place": {"x": -1200, "y": 20, "width": 1000, "height": 700}, "maximized": true, "zoom": 1.25},
    "quick": {"zoom": 0.9}}})";

TEST(WindowMemoryFile, ReadsWhatItWritesAndTheFileItNames) {
    // Every field of a window is optional: "quick" has neither a place nor a maximized flag, and
    // reads back with no place and maximized false.
    const auto windows = read_remembered_windows(Remembered);
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->at("main"), (RememberedWindow{Rect{-1200, 20, 1000, 700}, true, 1.25}));
    EXPECT_EQ(windows->at("quick"), (RememberedWindow{std::nullopt, false, 0.9}));
    // Compares the values after a round trip rather than the text, so spacing and key order in the
    // written file are free to differ.
    EXPECT_EQ(read_remembered_windows(write_remembered_windows(*windows)), windows);
}

class DamagedOrForeign : public ::testing::TestWithParam<const char*> {};

// One bad field is enough to refuse the whole text; no window is salvaged from it.
TEST_P(DamagedOrForeign, CountsAsNothingRemembered) { EXPECT_EQ(read_remembered_windows(GetParam()), std::nullopt); }

// The texts go from the outside in: cut off or not an object, a missing, mistyped or foreign kind,
// an unknown version, a wrong container, then single fields. A place needs all four whole numbers,
// a width above zero and values within range, so 0, 1.5 and 1e12 are refused, as is a zoom of 40.
// No name generator is given, so a failing case is reported by its index.
INSTANTIATE_TEST_SUITE_P(
    Texts, DamagedOrForeign,
    ::testing::Values(
        "", "{\"kind\": \"selvaro-window-memory\", \"version\": 1, \"windows\": {\"main\": {\"zoom\": 1.1",
        "[1, 2]", R"({"windows": {}})", R"({"kind": 7, "version": 1, "windows": {}})",
        R"({"kind": "other-program", "version": 1, "windows": {}})",
        R"({"kind": "selvaro-window-memory", "version": 2, "windows": {}})",
        R"({"kind": "selvaro-window-memory", "version": 1, "windows": []})",
        R"({"kind": "selvaro-window-memory", "version": 1, "windows": {"main": 3}})",
        R"({"kind": "selvaro-window-memory", "version": 1, "windows": {"main": {"place": {"x": 1, "y": 2, "width": 0, "height": 5}}}})",
        R"({"kind": "selvaro-window-memory", "version": 1, "windows": {"main": {"place": {"x": 1, "y": 2, "width": 9}}}})",
        R"({"kind": "selvaro-window-memory", "version": 1, "windows": {"main": {"place": {"x": 1.5, "y": 2, "width": 9, "height": 9}}}})",
        R"({"kind": "selvaro-window-memory", "version": 1, "windows": {"main": {"place": {"x": 1e12, "y": 2, "width": 9, "height": 9}}}})",
        R"({"kind": "selvaro-window-memory", "version": 1, "windows": {"main": {"maximized": "yes"}}})",
        R"({"kind": "selvaro-window-memory", "version": 1, "windows": {"main": {"zoom": 40}}})",
        R"({"kind": "selvaro-window-memory", "version": 1, "windows": {"main": {"zoom": "big"}}})"));

// A folder of its own under the system's temporary folder, removed afterwards.
class StateFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // Names the folder without making it, so saving has to create it. The random number and
        // the clock keep tests that run at the same time apart.
        folder_ = std::filesystem::temp_directory_path() /
                  ("selvaro-state-" + std::to_string(std::random_device{}()) + "-" +
                   std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    }
    // Does no harm when a test never made the folder: remove_all on a missing path simply removes
    // nothing.
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // One level below folder_, so two directories are missing at the first save, not one.
    std::filesystem::path file() const { return folder_ / "state" / "windows.json"; }

    // Gives an empty string for a file that cannot be opened. Binary mode lets the tests compare
    // the exact bytes.
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void write(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary, closed at the end of this statement, so the text is on file
        // before the code under test reads it.
        std::ofstream(path, std::ios::binary) << text;
    }

    std::filesystem::path folder_;
};

TEST_F(StateFolder, SavingMakesTheFolderAndReplacesTheFileWhole) {
    const RememberedWindows first{{"main", {Rect{1, 2, 300, 400}, false, std::nullopt}}};
    ASSERT_TRUE(save_remembered_windows(file(), first).has_value());
    EXPECT_EQ(load_remembered_windows(file()), first);

    const RememberedWindows second{{"main", {Rect{5, 6, 700, 800}, true, 1.5}}};
    ASSERT_TRUE(save_remembered_windows(file(), second).has_value()) << "an existing file is replaced";
    EXPECT_EQ(load_remembered_windows(file()), second);
    EXPECT_THAT(std::vector(std::filesystem::directory_iterator(file().parent_path()), {}),
                ::testing::SizeIs(1))
        << "no temporary file is left beside it";
}

TEST_F(StateFolder, AFolderNamedInKoreanServesAlike) {
    // As under a user whose name is not in ASCII.
    const auto path = folder_ / std::filesystem::path(u8"사용자 상태") / "windows.json";
    const RememberedWindows windows{{"main", {Rect{-10, 20, 1100, 720}, true, 1.25}}};
    // Saving twice takes both the creating and the replacing of the file through the non-ASCII
    // path.
    ASSERT_TRUE(save_remembered_windows(path, {}).has_value());
    ASSERT_TRUE(save_remembered_windows(path, windows).has_value());
    EXPECT_EQ(load_remembered_windows(path), windows);
}

TEST_F(StateFolder, ADamagedFileIsLeftAsItIsUntilTheNextSave) {
    const std::string damaged = "{\"kind\": \"selvaro-window-memory\", \"ver";
    write(file(), damaged);
    // Loading turns a damaged or a missing file into an empty map, where read_remembered_windows
    // would answer nullopt, and it must not touch the file.
    EXPECT_TRUE(load_remembered_windows(file()).empty());
    EXPECT_EQ(read(file()), damaged);
    EXPECT_TRUE(load_remembered_windows(folder_ / "missing.json").empty());

    ASSERT_TRUE(save_remembered_windows(file(), {{"main", {std::nullopt, true, std::nullopt}}}).has_value());
    EXPECT_EQ(load_remembered_windows(file()).at("main").maximized, true);
}

// ---- the runtime: windows opened, brought back and remembered ----------------------------

TEST_F(StateFolder, TheMainWindowOpensWhereItWasAndIsRememberedAtExit) {
    write(file(), Remembered);
    FakeRun run;
    // The runtime is given the folder alone and finds windows.json in it by itself.
    run.log->state_directory = file().parent_path();
    // LeftOfWide has to be present, or the remembered x of -1200 would be off every monitor and
    // the window would be centred instead.
    run.log->screen = {{Wide, LeftOfWide}, Point{5, 5}};
    run.run(Builder{}, [&](const ShellHandle&) {
        // The user moves the window back onto the primary monitor, then zooms out.
        run.log->window_states["main"] = {.visible = true, .maximized = false};
        // The event below carries only its kind, so the new place must be set before it is sent.
        run.log->places["main"] = {200, 100, 1100, 750};
        run.log->window_events.at("main").other(WindowEventKind::Moved);
        // One step out from the remembered 1.25 gives the 1.1 expected in the file.
        run.log->window_events.at("main").zoom_key(ZoomStep::Out);
    });
    ASSERT_EQ(run.log->created.size(), 1u);
    EXPECT_EQ(run.log->created[0].place, (Rect{-1200, 20, 1000, 700}));
    EXPECT_TRUE(run.log->created[0].maximized);
    EXPECT_THAT(run.log->requests, Contains("main:zoom:1.25")) << "the remembered zoom is applied";

    // No timer is advanced in this run, so what is read here was saved on the way out.
    const auto kept = load_remembered_windows(file());
    EXPECT_EQ(kept.at("main"), (RememberedWindow{Rect{200, 100, 1100, 750}, false, 1.1}));
    EXPECT_EQ(kept.at("quick").zoom, 0.9) << "what is remembered of other windows stays";
}

TEST_F(StateFolder, AFirstStartOpensAsConfiguredAndAPlaceOffEveryMonitorIsCentred) {
    FakeRun first;
    first.log->state_directory = file().parent_path();
    first.log->screen = {{Wide}, Point{5, 5}};
    first.run(Builder{});
    ASSERT_EQ(first.log->created.size(), 1u);
    // With no file there is no place to pass on, and the window is left to the centring it is
    // configured with.
    EXPECT_EQ(first.log->created[0].place, std::nullopt);
    EXPECT_TRUE(first.log->created[0].center);

    // Replaces whatever the first run left in the same file.
    write(file(), Remembered);  // the monitor left of the primary has gone since
    FakeRun later;
    later.log->state_directory = file().parent_path();
    later.log->screen = {{Wide}, Point{5, 5}};
    later.run(Builder{});
    ASSERT_EQ(later.log->created.size(), 1u);
    // The pointer is on Wide, so x is (1920-1000)/2 = 460 and y is (1040-700)/2 = 170.
    EXPECT_EQ(later.log->created[0].place, (Rect{460, 170, 1000, 700}));
}

// The first burst of moves is the window coming on screen where it was put,
// whether it comes once the window is there or already while it is made (Windows).
TEST_F(StateFolder, OnlyAChangeIsWrittenWhileTheProgramRuns) {
    for (const bool moves_while_made : {false, true}) {
        SCOPED_TRACE(moves_while_made ? "first moves while the window is made" : "first moves once it is there");
        // Not valid JSON, so it loads as nothing remembered, and any save shows at once because
        // these bytes would be gone.
        const std::string damaged = "not ours";
        write(file(), damaged);
        FakeRun run;
        run.log->moves_while_made = moves_while_made;
        run.log->state_directory = file().parent_path();
        std::string after_showing, after_moving;
        run.run(Builder{}, [&](const ShellHandle&) {
            auto& moved = run.log->window_events.at("main").other;
            if (!moves_while_made) moved(WindowEventKind::Moved);  // coming on screen where it was put
            // Longer than the delay a real change waits for below, so a save set off by the first
            // moves would have happened by now.
            run.log->timers->advance(std::chrono::seconds(2));
            after_showing = read(file());
            run.log->places["main"] = {70, 80, 1200, 760};
            moved(WindowEventKind::Resized);
            // The save waits for the moves to settle: nothing yet at 900 ms after the last event,
            // but written by 1100 ms.
            run.log->timers->advance(std::chrono::milliseconds(900));
            EXPECT_EQ(read(file()), damaged) << "written before the burst was over";
            run.log->timers->advance(std::chrono::milliseconds(200));
            // Read while the program still runs, since the save at exit would hide a missing one
            // here.
            after_moving = read(file());
        });
        EXPECT_EQ(after_showing, damaged);
        const auto moved = read_remembered_windows(after_moving);
        ASSERT_TRUE(moved) << after_moving;
        EXPECT_EQ(moved->at("main").place, (Rect{70, 80, 1200, 760}));
    }
}

TEST_F(StateFolder, AWindowClosedToTheTrayKeepsThePlaceItHadWhenItWasClosed) {
    FakeRun run;
    run.log->state_directory = file().parent_path();
    run.log->screen = {{Wide}, Point{5, 5}};
    run.run(Builder{}, [&](const ShellHandle& shell) {
        run.log->window_states["main"] = {.visible = true};
        run.log->places["main"] = {30, 40, 1100, 700};
        (void)shell.get_window("main")->hide();
        // Set after hide(), so the save at exit must use the place noted at closing and not ask
        // the window again.
        run.log->places["main"] = {0, 0, 1, 1};  // what a hidden window may say of itself
    });
    EXPECT_EQ(load_remembered_windows(file()).at("main").place, (Rect{30, 40, 1100, 700}));
}

TEST(WindowPlacement, AWindowComingBackFromAnUnpluggedMonitorGoesToThePointersOne) {
    FakeRun run;
    run.log->screen = {{Wide, RightOfWide}, Point{5, 5}};
    std::vector<std::string> requests;
    requests = run.requests_after_start(Builder{}, [&](const ShellHandle& shell) {
        run.log->places["main"] = {2200, 100, 1280, 800};
        // A window already visible and focused gets no request from show(), which the exact list
        // at the end confirms.
        run.log->window_states["main"] = {.visible = true, .focused = true};
        (void)shell.get_window("main")->show();  // on screen: left where the user put it
        run.log->window_states["main"] = {.visible = false};
        // Takes away the monitor that holds x 2200 while the window is hidden, so the next show()
        // has to find it a new place.
        run.log->screen = {{Wide}, Point{5, 5}};
        (void)shell.get_window("main")->show();
    });
    // The order matters: the window is moved first and shown after, so it does not appear at the
    // lost place. Centred on Wide, x is (1920-1280)/2 = 320 and y is (1040-800)/2 = 120.
    EXPECT_THAT(requests, ::testing::ElementsAre("main:move_to:320,120,1280x800", "main:show"));
}

TEST(WindowPlacement, TheQuickWindowFollowsThePointerToItsMonitor) {
    FakeRun run;
    run.log->screen = {{Wide, RightOfWide}, Point{3000, 10}};
    WindowConfig quick{.label = "quick", .width = 480, .height = 160, .placement = WindowPlacement::NearPointer};
    std::vector<std::string> requests;
    requests = run.requests_after_start(Builder{}, [&](const ShellHandle& shell) {
        // A failed ASSERT inside the lambda leaves the lambda alone; the checks after the run are
        // still carried out.
        ASSERT_TRUE(shell.create_window(quick).has_value());
        run.log->window_states["quick"] = {.visible = true};
        (void)shell.get_window("quick")->bring_to_front();  // still on the pointer's monitor
        // Only the pointer changes monitor; the window itself has not moved since it was made.
        run.log->screen.pointer = Point{10, 10};
        (void)shell.get_window("quick")->bring_to_front();
    });
    // The window is created at its place on the pointer's monitor, so the first bring_to_front has
    // no reason to move it.
    EXPECT_EQ(run.log->created.back().place, (Rect{2960, 620, 480, 160}));
    EXPECT_THAT(requests, Not(Contains("quick:move_to:2960,620,480x160")));
    EXPECT_THAT(requests, Contains("quick:move_to:720,440,480x160"));
}

}  // namespace
}  // namespace selvaro::shell
