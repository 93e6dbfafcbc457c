#pragma once

// Where a find bar stands among the matches of the text it looks for, and
// what it shows for it: "3/12", or "없음" when nothing matches. The page
// counts the matches; the bar moves on through them, round at the ends.

#include <string>

namespace selvaro::shell {

class FindPosition {
public:
    // Looking for another text: its first match is current, once counted.
    void new_search();
    void counted(unsigned matches);
    // The next match, or the previous one, is current.
    void step(bool forward);
    // Nothing before the page has counted.
    std::string text() const;

private:
    unsigned current_ = 0;  // from 1
    unsigned matches_ = 0;
    bool counted_ = false;
};

}  // namespace selvaro::shell
