#pragma once

// How a composition of an input method ends in a page. While the user types
// Hangul, the syllable being composed (the preedit) is shown in the page's
// text field. When the web view ends a composition itself (the focus leaves
// the window, the window hides or is minimised, a click moves the caret), it
// keeps the syllable shown as typed text and then tells the input method to
// reset. Most Hangul input methods answer a reset or a lost focus by
// committing that same syllable, at once or a moment later, which would put
// it into the page twice. Such an echo is dropped: a composition ends once,
// with exactly what the user saw. A composition whose page is gone (its
// content process was lost) ends the same way: its syllable went with the
// page and does not turn up in the next one.

#include <string>
#include <string_view>

namespace selvaro::shell {

class Composition {
public:
    // The input method now shows `text` as being composed (empty: nothing).
    void preedit_changed(std::string_view text);
    // The web view ends the composition, keeping the text it showed, or the
    // page went with it; the input method is reset or loses the focus next.
    void ended_by_view();
    // The input method commits `text`: true when it goes to the page, false
    // when it is the echo of a composition the web view already ended.
    bool commit(std::string_view text);
    // A key goes to the input method: an echo that has not come by now is not
    // coming, and what the input method commits from here on is new text.
    void key_sent();

    const std::string& preedit() const { return preedit_; }

private:
    std::string preedit_;
    std::string ended_;  // the text of the composition the web view ended, until a key follows
};

}  // namespace selvaro::shell
