#pragma once
// The file bar's overview export: the card of the loaded file's analysis, drawn in the current
// theme's colours with the selected target, written beside the audio file as SVG or PNG.

#include <tonvik_editor/standalone.h>
#include <tonvik_export/overview.h>
#include <tonvik_media/media.h>
#include <tonvik_targets/model.h>
#include <tonvik_ui/theme.h>

#include <filesystem>
#include <string>

namespace tonvik_plugin::standalone {

using tonvik_editor::ExportKind;
using tonvik_editor::ExportStatus;

// "#RRGGBB" in upper-case hexadecimal; alpha is not written. any thread
std::string hex_colour(tonvik_ui::theme::Color32 colour);
// `slot` (premultiplied, as the theme stores it; alpha a/255) composited over the opaque `bg`, channel
// by channel: slot + bg × (1 − a), limited to 0..255 with the fraction dropped. any thread
tonvik_ui::theme::Color32 composite_over(tonvik_ui::theme::Color32 slot, tonvik_ui::theme::Color32 bg);

// The card's colours from `theme` and the target's name, loudness and ceiling (empty and none
// without a target). any thread
tonvik_export::ExportStyle export_style(const tonvik_ui::theme::Theme& theme,
                                        const tonvik_targets::model::ReferenceTarget* target);

// The audio file's path with the extension of its last component replaced by "tonvik.svg" or
// "tonvik.png" (appended after a "." when it has none; a leading dot starts no extension). any thread
std::filesystem::path export_path(const std::filesystem::path& audio_file, ExportKind kind);

// Draws the card (and renders it at scale 2 for a PNG) and writes it beside `audio_file`: the file
// as the dialog named it, not the analysis's text path, which may name another file. GUI thread;
// blocks for the drawing, rendering and write. The file is replaced in one step
// (tonvik_core::file::write_replacing): a failed write leaves no partial file under that name and an
// earlier file there untouched.
ExportStatus export_overview(const tonvik_media::FileAnalysis& analysis,
                             const std::filesystem::path& audio_file, ExportKind kind,
                             const tonvik_export::ExportStyle& style);

} // namespace tonvik_plugin::standalone
