#pragma once

// Where the running program's windows go, and what it remembers of them for
// the next run: the place and maximised state of a window configured to be
// remembered, and every window's page zoom. A window opens where it was last
// (kept on a monitor that is there) or near the pointer, as configured, and
// is moved back on screen when it comes back; what the user changes is
// written to the state folder's windows.json once a burst of moves is over.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "selvaro/context.h"
#include "shell/platform.h"
#include "shell/window_places.h"

namespace selvaro::shell {

class RememberedPlaces {
public:
    // The runtime's live window of a label, or none.
    using Lookup = std::function<std::shared_ptr<NativeWindow>(std::string_view label)>;
    RememberedPlaces(Platform& platform, Lookup lookup);
    ~RememberedPlaces();

    // Reads what is remembered from the platform's state folder; without one nothing is kept.
    void load();
    // As the window opens: its place from what is remembered and the screen now.
    WindowConfig placed(const WindowConfig& config) const;
    // The window is there: its remembered zoom, and its place taken once it has settled.
    void opened(const WindowConfig& config, NativeWindow& window);
    void closed(std::string_view label);
    // The window is coming back on screen: moved onto a monitor that is there, or to the pointer's.
    void coming_back(std::string_view label, NativeWindow& window, const WindowState& state);
    // A window is going off screen: the places of the remembered windows on screen are taken now.
    void going_away() { take_places(); }
    // A remembered window moved or was resized, or the user zoomed a window's page.
    void moved() { save_soon(); }
    void zoomed(std::string_view label, double level);
    // Writes what is remembered, as the program ends.
    void save();

private:
    void take_places();
    void save_soon();

    Platform& platform_;
    Lookup lookup_;
    std::map<std::string, WindowConfig, std::less<>> configs_;  // of the windows there are
    RememberedWindows places_;
    RememberedWindows saved_places_;               // what the file holds
    std::set<std::string, std::less<>> settling_;  // remembered windows not yet seen on screen
    std::filesystem::path file_;                   // none when the platform has no state folder
    std::unique_ptr<LoopTimer> pending_save_;
};

}  // namespace selvaro::shell
