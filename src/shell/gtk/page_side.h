#pragma once

// The page's side of what the backend hands a page itself, compiled in from
// the .js files beside this header. Each is the body of a function run in the
// page with webkit_web_view_call_async_javascript_function.

#include <string_view>

namespace selvaro::shell::gtk {

// paste_image.js: the page's paste event gets the image on the clipboard.
extern const std::string_view PasteImageScript;
// file_drop.js: one part of a dropped file, or the drop itself.
extern const std::string_view FileDropScript;
// spelling_recheck.js: the text fields are checked again once the dictionaries are there.
extern const std::string_view SpellingRecheckScript;

}  // namespace selvaro::shell::gtk
