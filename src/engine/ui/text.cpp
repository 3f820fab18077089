/*
 * Builds the base style from the text's own settings and turns the text into runs of one style
 * each.
 */
#include "engine/ui/text.h"

#include <string>

#include "engine/errors.h"
#include "engine/render/render_scene.h"

namespace engine {

void Text::SetFontSize(int size) {
    if (size < 1) {
        throw ArgumentError("font size " + std::to_string(size) + " is not 1 or more");
    }
    m_fontSize = size;
    RenderScene::MarkChanged();
}

std::vector<TextRun> Text::GetRuns() const {
    // BoldAndItalic appears in both tests, so it sets both flags.
    const TextStyle base{fontStyle == FontStyle::Bold || fontStyle == FontStyle::BoldAndItalic,
                         fontStyle == FontStyle::Italic || fontStyle == FontStyle::BoldAndItalic,
                         color, m_fontSize};
    if (supportRichText) {
        return ParseRichText(text, base);
    }
    // An empty text gives no runs, matching what ParseRichText returns for it.
    if (text.empty()) {
        return {};
    }
    return {TextRun{text, base}};
}

}  // namespace engine
