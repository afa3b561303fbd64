#pragma once
// What only the standalone application does for its editor: the file dialog, whole-file analysis and
// decoding, the overview export, the audio device list and the restart. The application's main
// provides them, so the plug-in module links none of their libraries (FFmpeg, librsvg/cairo,
// libpulse); in the plug-in there are none, and the file bar and device panel draw nothing.

#include "tonvik_editor/file_jobs.h"

#include <tonvik_media/media.h>
#include <tonvik_targets/model.h>
#include <tonvik_ui/theme.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonvik_editor {

enum class ExportKind { svg, png };

// The status line an export leaves.
struct ExportStatus {
    std::string text; // "saved <file name>" or "export failed: <reason>"
    float seconds;    // how long it shows: saved_seconds after success, message_seconds after a failure
    bool ok;
};

// The names of the devices that offer input and of those that offer output, each in the order the
// audio system reports them, and the system default input's name (what is recorded when no input is
// stored), none when unknown.
struct DeviceNames {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::optional<std::string> default_input;
    bool operator==(const DeviceNames&) const = default;
};

class StandaloneServices {
public:
    virtual ~StandaloneServices() = default;

    // The bodies of the file bar's workers; each blocks until done. worker threads
    virtual DialogOutcome choose_audio_file() = 0;
    virtual AnalysisOutcome analyse(const std::filesystem::path& path, std::atomic<std::uint32_t>& progress,
                                    const std::atomic<bool>& cancel) = 0;
    virtual DecodeOutcome decode(const std::filesystem::path& path, std::uint32_t rate,
                                 std::atomic<std::uint32_t>& progress, const std::atomic<bool>& cancel) = 0;

    // Draws the overview card of `analysis` in `theme`'s colours with `target` (none: no target) and
    // writes it beside `audio_file`. GUI thread; blocks for the drawing, rendering and write.
    virtual ExportStatus export_overview(const tonvik_media::FileAnalysis& analysis,
                                         const std::filesystem::path& audio_file, ExportKind kind,
                                         const tonvik_ui::theme::Theme& theme,
                                         const tonvik_targets::model::ReferenceTarget* target) = 0;

    // Asks the audio system for its devices; empty lists when that fails. Blocking (seconds at most);
    // the device panel calls it on a worker thread. any thread
    virtual DeviceNames device_names() = 0;
    // "Apply (restart)": ends the run as closing the window would (window, then audio, then the
    // plug-in), after which the application starts itself again and exits with status 0. GUI thread
    virtual void restart() = 0;

    // What the start had to do otherwise than the saved preferences asked ("input device X not
    // found; using the default"), for the status line; none when it started as asked. Known before
    // the plug-in object (and its editor data) is built. any thread
    virtual std::optional<std::string> start_notice() { return std::nullopt; }
    // Whether the audio runs on the dummy back end, which plays and records nothing: the device panel
    // then offers no devices. GUI thread
    virtual bool dummy_audio() { return false; }
    // Live input frames the audio back end has dropped so far (its input buffer was full); the
    // measurement never saw them. It only rises. GUI thread
    virtual std::uint64_t lost_input_frames() { return 0; }
};

void set_standalone_services(std::shared_ptr<StandaloneServices> services); // main thread, before any editor
std::shared_ptr<StandaloneServices> standalone_services();                  // any thread; null in the plug-in

} // namespace tonvik_editor
