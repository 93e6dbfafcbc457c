#pragma once

// Pasting an image. The engine gives the page's paste event no image of its
// own: when the user pastes and the clipboard holds an image and no text, the
// image goes to the page's paste event as a PNG file, as in a browser. With
// text on the clipboard the engine pastes the text, as it always does.

#include <webkit2/webkit2.h>

namespace selvaro::shell::gtk {

// The user asked the web view to paste (Ctrl+V, Shift+Insert): true when the
// clipboard holds an image and no text and the image goes to the page; false
// when the engine handles the key, as usual.
bool paste_image_if_any(WebKitWebView* web_view);

}  // namespace selvaro::shell::gtk
