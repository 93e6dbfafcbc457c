/*
 * Keeps a position counted from 1 within a match count that can change, with 0 for no current
 * match.
 */
#include "shell/find_position.h"

namespace selvaro::shell {

void FindPosition::clear() {
    current_ = 0;
    matches_ = 0;
    counted_ = false;
}

void FindPosition::new_search() {
    current_ = 1;
    matches_ = 0;
    counted_ = false;
}

void FindPosition::counted(unsigned matches) {
    matches_ = matches;
    counted_ = true;
    if (current_ > matches_) current_ = matches_ ? 1 : 0;
    if (matches_ && !current_) current_ = 1;
}

void FindPosition::step(bool forward) {
    if (!matches_) return;
    // With 3 matches, forward from 3 gives 3 % 3 + 1 = 1, and back from 1 gives (1 + 3 - 2) % 3 +
    // 1 = 3.
    current_ = forward ? current_ % matches_ + 1 : (current_ + matches_ - 2) % matches_ + 1;
}

std::string FindPosition::text() const {
    if (!counted_) return {};
    if (!matches_) return no_match_;
    return std::to_string(current_) + "/" + std::to_string(matches_);
}

}  // namespace selvaro::shell
