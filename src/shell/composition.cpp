#include "shell/composition.h"

namespace selvaro::shell {

void Composition::preedit_changed(std::string_view text) { preedit_ = text; }

void Composition::ended_by_view() {
    if (!preedit_.empty()) ended_ = std::move(preedit_);
    preedit_.clear();
}

bool Composition::commit(std::string_view text) {
    preedit_.clear();
    // The same syllable again, with no key in between, is the ended composition coming back.
    return ended_.empty() || text != ended_;
}

void Composition::key_sent() { ended_.clear(); }

}  // namespace selvaro::shell
