// How a composition ends: once, with what the user saw.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/composition.h"

namespace selvaro::shell {
namespace {

using ::testing::ElementsAreArray;

// One step of what the web view and the input method do.
struct Step {
    // Preedit and Commit carry text, while the other two kinds leave it empty; a Preedit with
    // empty text stands for the input method clearing what it was composing.
    enum Kind { Preedit, EndedByView, Commit, Key } kind;
    std::string text = {};
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> page;  // the commits that reach the page
};

// Replays each case's steps in order and collects the commits that get through. For the late echo:
// the preedit is "그", the view ends it, and both later commits of "그" are refused, so the page
// stays empty. With a Key step in between, the same commit is accepted.
TEST(Composition, EndsOnceWithWhatTheUserSaw) {
    const Case cases[] = {
        {"typing commits what the input method commits",
         {{Step::Key}, {Step::Preedit, "ㅎ"}, {Step::Key}, {Step::Preedit, "하"}, {Step::Key}, {Step::Preedit, "한"},
          {Step::Key}, {Step::Commit, "한"}, {Step::Preedit, ""}},
         {"한"}},
        {"the focus leaves: the view keeps the syllable, the input method's echo of it is dropped",
         {{Step::Key}, {Step::Preedit, "그"}, {Step::EndedByView}, {Step::Preedit, ""}, {Step::Commit, "그"}},
         {}},
        {"an echo that comes late, and again, is still the same syllable",
         {{Step::Key}, {Step::Preedit, "그"}, {Step::EndedByView}, {Step::Commit, "그"}, {Step::Commit, "그"}},
         {}},
        {"after the next key the same syllable is new text",
         {{Step::Key}, {Step::Preedit, "그"}, {Step::EndedByView}, {Step::Key}, {Step::Commit, "그"}},
         {"그"}},
        {"other text committed after the view ended a composition goes through",
         {{Step::Key}, {Step::Preedit, "그"}, {Step::EndedByView}, {Step::Commit, "글"}},
         {"글"}},
        {"the view ends nothing when nothing is being composed",
         {{Step::Key}, {Step::Commit, "a"}, {Step::EndedByView}, {Step::Commit, "a"}},
         {"a", "a"}},
        {"an input method that clears its preedit first still echoes what the view kept",
         {{Step::Key}, {Step::Preedit, "한"}, {Step::EndedByView}, {Step::Preedit, ""}, {Step::EndedByView},
          {Step::Commit, "한"}},
         {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Made anew for each case, because a syllable remembered from one case would swallow a
        // matching commit in the next.
        Composition composition;
        std::vector<std::string> page;
        for (const Step& step : test.steps) {
            switch (step.kind) {
                case Step::Preedit: composition.preedit_changed(step.text); break;
                case Step::EndedByView: composition.ended_by_view(); break;
                case Step::Key: composition.key_sent(); break;
                case Step::Commit:
                    // commit() answers whether the text should reach the page; false marks it as
                    // an echo of what the view already kept.
                    if (composition.commit(step.text)) page.push_back(step.text);
                    break;
            }
        }
        // Compares order and number as well as text, so an empty expected list demands that
        // nothing got through.
        EXPECT_THAT(page, ElementsAreArray(test.page));
    }
}

}  // namespace
}  // namespace selvaro::shell
