#pragma once

// The analyses and styles the card tests draw.

#include <tonvik_export/overview.h>

#include <string>
#include <vector>

namespace export_test {

struct Card {
    std::string name; // golden file: tests/export/golden/<name>.svg
    tonvik_media::FileAnalysis analysis;
    tonvik_export::ExportStyle style;
};

std::vector<Card> cards();

} // namespace export_test
