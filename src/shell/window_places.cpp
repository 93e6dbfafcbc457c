/*
 * Keeps each window's place, maximized state and zoom in a JSON file, keyed by window label.
 * Reading is all or nothing: one bad value refuses the whole text, and load_remembered_windows()
 * then answers with an empty set, as it does for a file it cannot open. Saving writes a second
 * file beside the real one and renames it over that.
 */
#include "shell/window_places.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

namespace selvaro::shell {
namespace {

using nlohmann::json;

// Tells the file from any other JSON file that may be found in its place. The
// name is the one files have carried from the start: kept, so that they still read.
constexpr std::string_view FileKind = "selvaro-window-memory";
// The reader accepts this number alone, so raising it makes existing files read as nothing
// remembered.
constexpr int FileVersion = 1;

// Bounds far beyond any desktop: a value outside them is damage, not a place.
constexpr int CoordinateBound = 1'000'000;
constexpr int SizeBound = 100'000;
constexpr double ZoomBounds[] = {0.25, 5.0};

// The range is checked in 64 bits before narrowing, so 5000000000 is refused instead of wrapping
// into a plausible int. A number written with a fraction, such as 100.0, is refused too.
std::optional<int> integer_within(const json& object, const char* key, int low, int high) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer()) return std::nullopt;
    const auto value = found->get<std::int64_t>();
    if (value < low || value > high) return std::nullopt;
    return static_cast<int>(value);
}

// A missing key leaves the field at its default, while a key that is there with a wrong type or
// range fails the entry. Each contains() must come before its lookup, because operator[] on a
// const json needs the key to exist.
std::optional<RememberedWindow> read_window(const json& entry) {
    if (!entry.is_object()) return std::nullopt;
    RememberedWindow window;
    if (entry.contains("place")) {
        const json& place = entry["place"];
        if (!place.is_object()) return std::nullopt;
        const auto x = integer_within(place, "x", -CoordinateBound, CoordinateBound);
        const auto y = integer_within(place, "y", -CoordinateBound, CoordinateBound);
        const auto width = integer_within(place, "width", 1, SizeBound);
        const auto height = integer_within(place, "height", 1, SizeBound);
        if (!x || !y || !width || !height) return std::nullopt;
        window.place = Rect{*x, *y, *width, *height};
    }
    if (entry.contains("maximized")) {
        if (!entry["maximized"].is_boolean()) return std::nullopt;
        window.maximized = entry["maximized"].get<bool>();
    }
    if (entry.contains("zoom")) {
        const json& zoom = entry["zoom"];
        if (!zoom.is_number()) return std::nullopt;
        const double level = zoom.get<double>();
        // Both bounds are allowed. The negated form also refuses a NaN, for which both comparisons
        // are false.
        if (!(level >= ZoomBounds[0] && level <= ZoomBounds[1])) return std::nullopt;
        window.zoom = level;
    }
    return window;
}

}  // namespace

std::optional<RememberedWindows> read_remembered_windows(std::string_view text) {
    // Without exceptions, malformed text parses to a discarded value, which is not an object and
    // so is refused on the next line.
    const json file = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!file.is_object()) return std::nullopt;
    const auto kind = file.find("kind");
    if (kind == file.end() || !kind->is_string() || kind->get<std::string>() != FileKind) return std::nullopt;
    const auto version = file.find("version");
    if (version == file.end() || !version->is_number_integer() || version->get<std::int64_t>() != FileVersion)
        return std::nullopt;
    const auto entries = file.find("windows");
    if (entries == file.end() || !entries->is_object()) return std::nullopt;
    RememberedWindows windows;
    for (const auto& [label, entry] : entries->items()) {
        auto window = read_window(entry);
        if (!window) return std::nullopt;
        windows.emplace(label, *window);
    }
    return windows;
}

std::string write_remembered_windows(const RememberedWindows& windows) {
    // Made an object explicitly: with no windows a plain json would be written as null, which the
    // reader refuses.
    json entries = json::object();
    for (const auto& [label, window] : windows) {
        json entry = json::object();
        // Place and zoom are left out when unknown, which the reader takes as not remembered.
        if (window.place)
            entry["place"] = {{"x", window.place->x},
                              {"y", window.place->y},
                              {"width", window.place->width},
                              {"height", window.place->height}};
        entry["maximized"] = window.maximized;
        if (window.zoom) entry["zoom"] = *window.zoom;
        entries[label] = std::move(entry);
    }
    const json file = {{"kind", FileKind}, {"version", FileVersion}, {"windows", std::move(entries)}};
    return file.dump(2) + "\n";
}

RememberedWindows load_remembered_windows(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return read_remembered_windows(text).value_or(RememberedWindows{});
}

Status save_remembered_windows(const std::filesystem::path& path, const RememberedWindows& windows) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return fail("cannot make the folder " + path.parent_path().string() + ": " + error.message());
    std::filesystem::path temporary = path;
    // Added to the full file name, the suffix keeps the new file in the same folder, so the rename
    // does not cross file systems. A leftover from an earlier save is truncated.
    temporary += ".new";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << write_remembered_windows(windows);
        // Closing flushes the last buffered bytes, so the check must come after it to catch a full
        // disk. It also releases the file, which Windows may need before it can be removed or
        // renamed.
        file.close();
        if (!file) {
            std::filesystem::remove(temporary, error);
            return fail("cannot write " + temporary.string());
        }
    }
    // The old file is untouched up to here, so a failed write leaves the earlier places readable.
    std::filesystem::rename(temporary, path, error);
    if (error) {
        // Copied first, because remove() overwrites `error` with its own outcome.
        const std::string why = error.message();
        std::filesystem::remove(temporary, error);
        return fail("cannot replace " + path.string() + ": " + why);
    }
    return {};
}

}  // namespace selvaro::shell
