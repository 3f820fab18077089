// Rich text: each tag's effect on the runs, nesting, and the tags kept as literal text because
// they are unknown, malformed or unpaired.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui/rich_text.h"

namespace {

using engine::Color;
using engine::TextRun;
using engine::TextStyle;

const TextStyle BASE{};

TextStyle Bold() {
    TextStyle style = BASE;
    style.bold = true;
    return style;
}
TextStyle Italic() {
    TextStyle style = BASE;
    style.italic = true;
    return style;
}
TextStyle Colored(Color color, TextStyle style = BASE) {
    style.color = color;
    return style;
}
TextStyle Sized(int size, TextStyle style = BASE) {
    style.size = size;
    return style;
}

struct Case {
    const char* text;
    std::vector<TextRun> runs;
};

class RichTextTest : public ::testing::TestWithParam<Case> {};

TEST_P(RichTextTest, Runs) {
    EXPECT_EQ(engine::ParseRichText(GetParam().text, BASE), GetParam().runs);
}

const Color RED{1.0f, 0.0f, 0.0f, 1.0f};
const Color HALF_GREEN{0.0f, 1.0f, 0.0f, 128.0f / 255.0f};

INSTANTIATE_TEST_SUITE_P(
    Tags, RichTextTest,
    ::testing::Values(
        Case{"", {}}, Case{"plain", {{"plain", BASE}}},
        Case{"a<b>b</b>c", {{"a", BASE}, {"b", Bold()}, {"c", BASE}}},
        Case{"<i>x</i>", {{"x", Italic()}}},
        Case{"<color=#ff0000>red</color>", {{"red", Colored(RED)}}},
        Case{"<color=#00FF0080>g</color>", {{"g", Colored(HALF_GREEN)}}},
        Case{"<size=30>big</size>", {{"big", Sized(30)}}},
        // Nesting: the inner style builds on the outer one and ends with its tag.
        Case{"<b>a<size=8>b</size>c</b>", {{"a", Bold()}, {"b", Sized(8, Bold())}, {"c", Bold()}}},
        Case{"<b><i>x</i></b>", {{"x", TextStyle{true, true, BASE.color, BASE.size}}}},
        // Tags without text between them leave no run, and one style merges.
        Case{"<b></b>a<b>b</b><b>c</b>", {{"a", BASE}, {"bc", Bold()}}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    LiteralTags, RichTextTest,
    ::testing::Values(
        Case{"<u>x</u>", {{"<u>x</u>", BASE}}},                          // unknown
        Case{"<b>never closed", {{"<b>never closed", BASE}}},            // unpaired opening
        Case{"closed </b> alone", {{"closed </b> alone", BASE}}},        // unpaired closing
        Case{"<color=red>x</color>", {{"<color=red>x</color>", BASE}}},  // no #rrggbb
        Case{"<color=#ff00>x</color>", {{"<color=#ff00>x</color>", BASE}}},
        Case{"<color=#gg0000>x</color>", {{"<color=#gg0000>x</color>", BASE}}},
        Case{"<size=0>x</size>", {{"<size=0>x</size>", BASE}}},
        Case{"<size=3x>x</size>", {{"<size=3x>x</size>", BASE}}},
        Case{"<size>x</size>", {{"<size>x</size>", BASE}}},
        Case{"<b=1>x</b>", {{"<b=1>x</b>", BASE}}},
        Case{"a < b and <b>c</b>", {{"a < b and ", BASE}, {"c", Bold()}}},
        Case{"<<b>x</b>", {{"<", BASE}, {"x", Bold()}}}, Case{"<b", {{"<b", BASE}}},
        // Crossed tags: </b> does not close the inner <i>, so <b> and </b> stay literal.
        Case{"<b><i>x</b></i>", {{"<b>", BASE}, {"x</b>", Italic()}}}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace
