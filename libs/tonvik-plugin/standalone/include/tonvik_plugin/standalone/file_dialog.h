#pragma once
// The native file-open dialog of the standalone file bar: zenity, else kdialog, each started as a
// program of its own with one filter "Audio".

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonvik_plugin::standalone {

// The extensions the "Audio" filter offers, in this order.
inline constexpr std::array<std::string_view, 9> AUDIO_EXTENSIONS{"wav", "flac", "mp3", "m4a", "aac",
                                                                  "ogg", "aiff", "aif", "caf"};

// The glob pattern that matches a name ending in "." and `extension` in any letter case, letter by letter:
// "wav" gives "*.[wW][aA][vV]" (the dialogs match patterns case-sensitively, and recorders write "TAKE.WAV").
std::string any_case_pattern(std::string_view extension);
// The "Audio" filter's patterns, one per extension, in the extensions' order.
std::vector<std::string> audio_patterns();

// The argument vectors (program name first) of the two dialog programs, tried in this order.
std::vector<std::string> zenity_arguments();
std::vector<std::string> kdialog_arguments();

// Opens the dialog and waits for it. Gives the chosen path exactly as the dialog printed it (the
// bytes of the file's real name, whatever their encoding), or none when the user dismissed the
// dialog, the dialog failed or neither program is installed (the last two with a log line).
// Blocking: the file bar's dialog worker calls it.
std::optional<std::filesystem::path> choose_audio_file();

} // namespace tonvik_plugin::standalone
