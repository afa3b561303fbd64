/*
 * Implements the editor's standalone services by forwarding each call to the standalone's own
 * dialog, file, export and device functions or to the framework's standalone host. The editor
 * reaches all of them only through this object. The one state it keeps is the restart flag, which
 * main reads after the host has returned.
 */
#include "tonvik_plugin/standalone/services.h"

#include "tonvik_plugin/standalone/devices.h"
#include "tonvik_plugin/standalone/export.h"
#include "tonvik_plugin/standalone/file_dialog.h"
#include "tonvik_plugin/standalone/file_work.h"

#include <framework/standalone/standalone.h>

namespace tonvik_plugin::standalone {

tonvik_editor::DialogOutcome Services::choose_audio_file() {
    return standalone::choose_audio_file();
}

tonvik_editor::AnalysisOutcome Services::analyse(const std::filesystem::path& path,
                                                 std::atomic<std::uint32_t>& progress,
                                                 const std::atomic<bool>& cancel) {
    return standalone::analyse(path, progress, cancel);
}

tonvik_editor::DecodeOutcome Services::decode(const std::filesystem::path& path, std::uint32_t rate,
                                              std::atomic<std::uint32_t>& progress,
                                              const std::atomic<bool>& cancel) {
    return decode_for_playback(path, rate, progress, cancel);
}

tonvik_editor::ExportStatus Services::export_overview(const tonvik_media::FileAnalysis& analysis,
                                                      const std::filesystem::path& audio_file,
                                                      tonvik_editor::ExportKind kind,
                                                      const tonvik_ui::theme::Theme& theme,
                                                      const tonvik_targets::model::ReferenceTarget* target) {
    // The theme and the optional target are turned into an export style here, so the export code
    // sees only that style.
    return standalone::export_overview(analysis, audio_file, kind, export_style(theme, target));
}

tonvik_editor::DeviceNames Services::device_names() {
    return query_device_names();
}

std::optional<std::string> Services::start_notice() {
    return framework::standalone::start_notice();
}

// True only when the host is actually running on the dummy back end.
bool Services::dummy_audio() {
    return framework::standalone::running_backend_kind() == framework::standalone::BackendKind::dummy;
}

std::uint64_t Services::lost_input_frames() {
    return framework::standalone::lost_input_frames();
}

// The flag is set before the stop is requested. By the time the host's run returns in main, the
// flag already reads true, and main relaunches instead of only exiting with the status.
void Services::restart() {
    restart_requested_.store(true);
    framework::standalone::request_stop();
}

} // namespace tonvik_plugin::standalone
