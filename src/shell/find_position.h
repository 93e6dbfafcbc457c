#pragma once

// Where a find bar stands among the matches of the text it looks for, and
// what it shows for it: "3/12", or the program's word for no match. The page
// counts the matches; the bar moves on through them, round at the ends.

#include <string>
#include <utility>

namespace selvaro::shell {

class FindPosition {
public:
    explicit FindPosition(std::string no_match) : no_match_(std::move(no_match)) {}
    // Looking for nothing: nothing to show.
    void clear();
    // Looking for another text: its first match is current, once counted.
    void new_search();
    void counted(unsigned matches);
    // The next match, or the previous one, is current.
    void step(bool forward);
    // Nothing before the page has counted.
    std::string text() const;

private:
    std::string no_match_;
    unsigned current_ = 0;  // from 1
    unsigned matches_ = 0;
    bool counted_ = false;
};

}  // namespace selvaro::shell
