#pragma once
// The standalone application's services for its editor, from the file dialog, the file workers, the
// overview export and the device list.

#include <tonvik_editor/standalone.h>

#include <atomic>

namespace tonvik_plugin::standalone {

class Services final : public tonvik_editor::StandaloneServices {
public:
    tonvik_editor::DialogOutcome choose_audio_file() override;
    tonvik_editor::AnalysisOutcome analyse(const std::filesystem::path& path,
                                           std::atomic<std::uint32_t>& progress,
                                           const std::atomic<bool>& cancel) override;
    tonvik_editor::DecodeOutcome decode(const std::filesystem::path& path, std::uint32_t rate,
                                        std::atomic<std::uint32_t>& progress,
                                        const std::atomic<bool>& cancel) override;
    tonvik_editor::ExportStatus
    export_overview(const tonvik_media::FileAnalysis& analysis, const std::filesystem::path& audio_file,
                    tonvik_editor::ExportKind kind, const tonvik_ui::theme::Theme& theme,
                    const tonvik_targets::model::ReferenceTarget* target) override;
    tonvik_editor::DeviceNames device_names() override;
    // Asks the standalone host to end its run; main then relaunches. GUI thread
    void restart() override;
    // The standalone host's notice of a saved device it did not find. any thread
    std::optional<std::string> start_notice() override;
    // Whether the standalone host's back end is the dummy one. GUI thread
    bool dummy_audio() override;
    // The standalone host's back end's dropped input frames. GUI thread
    std::uint64_t lost_input_frames() override;

    // Whether "Apply (restart)" was pressed. any thread
    bool restart_requested() const { return restart_requested_.load(); }

private:
    std::atomic<bool> restart_requested_{false};
};

} // namespace tonvik_plugin::standalone
