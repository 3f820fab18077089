#pragma once
// Text: a graphic showing a text in a named font. With `supportRichText` the text's style tags
// (rich_text.h) give its runs; otherwise it is one run as written. The font's style, size and
// the graphic's colour are the style the runs start from.

#include <string>
#include <vector>

#include "engine/ui/graphic.h"
#include "engine/ui/rich_text.h"

namespace engine {

class Text : public Copyable<Text, Graphic> {
public:
    enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };
    // Where the text sits in its rectangle.
    enum class Anchor {
        UpperLeft = 0,
        UpperCenter = 1,
        UpperRight = 2,
        MiddleLeft = 3,
        MiddleCenter = 4,
        MiddleRight = 5,
        LowerLeft = 6,
        LowerCenter = 7,
        LowerRight = 8
    };
    enum class HorizontalOverflow { Wrap = 0, Overflow = 1 };
    enum class VerticalOverflow { Truncate = 0, Overflow = 1 };

    std::string text;
    std::string font = "Arial";
    FontStyle fontStyle = FontStyle::Normal;
    Anchor alignment = Anchor::UpperLeft;
    HorizontalOverflow horizontalOverflow = HorizontalOverflow::Wrap;
    VerticalOverflow verticalOverflow = VerticalOverflow::Truncate;
    float lineSpacing = 1.0f;
    bool supportRichText = true;

    int GetFontSize() const { return m_fontSize; }
    void SetFontSize(int size);  // from 1 (else ArgumentError)

    // The style runs of the text as drawn.
    std::vector<TextRun> GetRuns() const;

private:
    int m_fontSize = 14;
};

}  // namespace engine
