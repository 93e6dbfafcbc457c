#include "shell/remembered_places.h"

#include "selvaro/console.h"

namespace selvaro::shell {

RememberedPlaces::RememberedPlaces(Platform& platform, Lookup lookup)
    : platform_(platform), lookup_(std::move(lookup)) {}

RememberedPlaces::~RememberedPlaces() = default;

void RememberedPlaces::load() {
    const auto folder = platform_.state_directory();
    if (folder.empty()) return;
    file_ = folder / "windows.json";
    places_ = load_remembered_windows(file_);
    saved_places_ = places_;
}

WindowConfig RememberedPlaces::placed(const WindowConfig& config) const {
    WindowConfig placed = config;
    const auto remembered = places_.find(config.label);
    switch (config.placement) {
        case WindowPlacement::AsConfigured: break;
        case WindowPlacement::Remembered:
            // Nothing remembered, as on the first start: as configured.
            if (remembered == places_.end()) break;
            if (remembered->second.place) placed.place = place_on_screen(*remembered->second.place, platform_.screen());
            placed.maximized = remembered->second.maximized;
            break;
        case WindowPlacement::NearPointer:
            placed.place = place_near_pointer(std::nullopt, config.width, config.height, platform_.screen());
            break;
    }
    return placed;
}

void RememberedPlaces::opened(const WindowConfig& config, NativeWindow& window) {
    if (const auto remembered = places_.find(config.label); remembered != places_.end() && remembered->second.zoom)
        window.set_zoom_level(*remembered->second.zoom);
    configs_.insert_or_assign(config.label, config);
    if (config.placement == WindowPlacement::Remembered) settling_.insert(config.label);
}

void RememberedPlaces::closed(std::string_view label) {
    if (const auto found = configs_.find(label); found != configs_.end()) configs_.erase(found);
}

void RememberedPlaces::coming_back(std::string_view label, NativeWindow& window, const WindowState& state) {
    const auto config = configs_.find(label);
    if (config == configs_.end() || state.maximized) return;
    const Rect here = window.place();
    std::optional<Rect> there;
    switch (config->second.placement) {
        case WindowPlacement::AsConfigured: return;
        case WindowPlacement::Remembered:
            // Only a window coming back: one on screen is where the user put it.
            if (state.visible && !state.minimized) return;
            there = place_on_screen(here, platform_.screen());
            break;
        case WindowPlacement::NearPointer:
            there = place_near_pointer(here, config->second.width, config->second.height, platform_.screen());
            break;
    }
    if (there && *there != here) (void)window.move_to(*there);
}

void RememberedPlaces::zoomed(std::string_view label, double level) {
    places_[std::string(label)].zoom = level;
    save_soon();
}

// Takes the places of remembered windows on screen; the others keep where they were last seen.
void RememberedPlaces::take_places() {
    for (const auto& [label, config] : configs_) {
        if (config.placement != WindowPlacement::Remembered) continue;
        const auto window = lookup_(label);
        if (!window) continue;
        const WindowState state = window->state();
        if (!state.visible || state.minimized) continue;
        RememberedWindow& remembered = places_[label];
        remembered.maximized = state.maximized;
        // A maximised window keeps the place it goes back to.
        if (!state.maximized) remembered.place = window->place();
    }
}

// Moves and resizes come in bursts; the places are taken once the burst is
// over, when the window's state has settled. The file is written only when
// the user changed something: the burst of a window coming on screen for the
// first time is where it was put, not a change.
void RememberedPlaces::save_soon() {
    if (file_.empty() || pending_save_) return;
    pending_save_ = platform_.post_delayed(std::chrono::seconds(1), [this] {
        pending_save_.reset();
        take_places();
        for (const auto& label : settling_) {
            const auto found = places_.find(label);
            if (found == places_.end()) continue;
            RememberedWindow& saved = saved_places_[label];
            saved.place = found->second.place;
            saved.maximized = found->second.maximized;
        }
        settling_.clear();
        if (places_ != saved_places_) save();
    });
}

void RememberedPlaces::save() {
    if (file_.empty()) return;
    take_places();
    if (auto saved = save_remembered_windows(file_, places_); !saved) {
        log_line("the windows' places are not kept: " + saved.error().message);
        return;
    }
    saved_places_ = places_;
}

}  // namespace selvaro::shell
