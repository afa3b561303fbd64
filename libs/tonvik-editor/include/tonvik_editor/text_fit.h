#pragma once
// Cutting a text to a width with an ellipsis, for the bottom bar's labels and the update link: the views'
// text fitting, under the editor's names.

#include <tonvik_ui/text_fit.h>

namespace tonvik_editor {

using tonvik_ui::ui::cut_to_fit;
using tonvik_ui::ui::fit_text;
using tonvik_ui::ui::TextWidth;

} // namespace tonvik_editor
