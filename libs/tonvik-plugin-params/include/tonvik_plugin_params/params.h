#pragma once
// Tonvik's parameters as hosts see them, and its persisted fields: the editor size
// ("editor-state") and the whole per-instance UI state ("instance").

#include <framework/editor_state.h>
#include <framework/params.h>
#include <tonvik_core/state.h>

#include <memory>
#include <mutex>

namespace tonvik_plugin {

// Values of the `absrc` parameter.
enum class AnalysisSource : std::int32_t { post_main = 0, pre_sidechain = 1 };

class TonvikParams final : public framework::Params {
public:
    // The instance state starts from the user's defaults.json, else the default state. main thread
    TonvikParams();

    framework::EnumParam absrc{"Analyze", {"Post (main)", "Pre (sidechain)"}, 0};
    framework::BoolParam reset{"Reset Measurement", false};
    const std::shared_ptr<framework::EditorState> editor_state = std::make_shared<framework::EditorState>();

    // The live instance state, under its mutex (the editor holds it while it draws a frame's dashboard; the
    // host's state save and load take it too, so nothing that reads or writes a file or waits for a lock may
    // run under it). GUI or main thread
    struct LockedInstance {
        std::unique_lock<std::mutex> lock;
        tonvik_core::state::InstanceState& state;
    };
    LockedInstance lock_instance() { return {std::unique_lock(instance_mutex_), instance_}; }

    // "absrc" then "reset", both at the top level. main thread
    std::vector<framework::ParamEntry> param_map() override;
    // {"editor-state": {"size":[w,h]}, "instance": the compact InstanceState JSON}. main thread
    std::map<std::string, std::string> serialize_fields() const override;
    // In ascending key order: "editor-state" and "instance" restored when they read (else kept),
    // other keys logged at trace level. main thread
    void deserialize_fields(const std::map<std::string, std::string>& fields) override;

private:
    mutable std::mutex instance_mutex_;
    tonvik_core::state::InstanceState instance_;
};

} // namespace tonvik_plugin
