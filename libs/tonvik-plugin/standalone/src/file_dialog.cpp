/*
 * Builds the "Audio" filter in zenity's and kdialog's own syntaxes, then tries the two programs in
 * turn until one is installed, and reads the chosen path from its standard output. Both filters
 * take their patterns from AUDIO_EXTENSIONS through any_case_pattern, so the two dialogs offer the
 * same files.
 */
#include "tonvik_plugin/standalone/file_dialog.h"

#include "tonvik_plugin/standalone/spawn.h"

#include <framework/log.h>

#include <cctype>
#include <cerrno>

namespace tonvik_plugin::standalone {

std::string any_case_pattern(std::string_view extension) {
    std::string pattern = "*.";
    for (char c : extension) {
        const char lower = char(std::tolower(static_cast<unsigned char>(c)));
        const char upper = char(std::toupper(static_cast<unsigned char>(c)));
        // A character without case, such as the digit in "m4a", stays single: "m4a" gives
        // "*.[mM]4[aA]".
        if (lower == upper)
            pattern += c;
        else
            pattern.append({'[', lower, upper, ']'});
    }
    return pattern;
}

std::vector<std::string> audio_patterns() {
    std::vector<std::string> patterns;
    for (std::string_view ext : AUDIO_EXTENSIONS)
        patterns.push_back(any_case_pattern(ext));
    return patterns;
}

std::vector<std::string> zenity_arguments() {
    // zenity's form is the filter's name, then " |", then the patterns separated by spaces.
    std::string filter = "--file-filter=Audio |";
    for (const std::string& pattern : audio_patterns())
        filter.append(" ").append(pattern);
    return {"zenity", "--file-selection", filter};
}

std::vector<std::string> kdialog_arguments() {
    // KDE's own filter form: the patterns, then "|" and the filter's name.
    std::string filter;
    for (const std::string& pattern : audio_patterns()) {
        if (!filter.empty()) filter += ' ';
        filter += pattern;
    }
    filter += "|Audio";
    // The "." argument opens the dialog in the working directory.
    return {"kdialog", "--getopenfilename", ".", filter};
}

std::optional<std::filesystem::path> choose_audio_file() {
    auto log = framework::logger("tonvik_standalone");
    for (const std::vector<std::string>& argv : {zenity_arguments(), kdialog_arguments()}) {
        const Captured run = run_captured(argv[0], argv);
        if (run.error == std::errc::no_such_file_or_directory) continue; // not installed: try the next
        if (run.error) {
            log->warn("file dialog {}: {}", argv[0], run.error.message());
            return std::nullopt;
        }
        // Both print the path and a line feed; exit status 1 means the user cancelled.
        if (run.exit_status != 0) {
            // Status 1 is the user's cancel and stays silent. Any other status is logged,
            // including -1 for a program that did not exit normally.
            if (run.exit_status != 1)
                log->warn("file dialog {} ended with status {}", argv[0], run.exit_status);
            return std::nullopt;
        }
        std::string path = run.output;
        // Only one trailing line feed is removed, and an empty remainder counts as dismissed.
        if (!path.empty() && path.back() == '\n') path.pop_back();
        if (path.empty()) return std::nullopt;
        return std::filesystem::path(std::move(path));
    }
    // This is reached only when both programs were missing.
    log->warn("no file dialog: neither zenity nor kdialog is installed");
    return std::nullopt;
}

} // namespace tonvik_plugin::standalone
