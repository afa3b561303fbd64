/*
 * Implements TonvikParams. The constructor seeds the instance state from the user's defaults, and
 * param_map names the two host parameters. serialize_fields and deserialize_fields turn the editor
 * size and the instance state into named JSON text fields and back. Every read or write of
 * instance_ here happens under instance_mutex_.
 */
#include "tonvik_plugin_params/params.h"

#include <framework/log.h>
#include <tonvik_core/config.h>

namespace tonvik_plugin {

namespace state = tonvik_core::state;

TonvikParams::TonvikParams()
    : instance_(tonvik_core::config::load_default_instance().value_or(state::InstanceState{})) {}

std::vector<framework::ParamEntry> TonvikParams::param_map() {
    return {{"absrc", &absrc, ""}, {"reset", &reset, ""}};
}

std::map<std::string, std::string> TonvikParams::serialize_fields() const {
    std::map<std::string, std::string> fields;
    fields["editor-state"] = framework::editor_state_json(*editor_state);
    // The lock covers only instance_. The editor state is written before it is taken.
    std::lock_guard lock(instance_mutex_);
    fields["instance"] = state::to_json(instance_, base::json::Layout::compact);
    return fields;
}

void TonvikParams::deserialize_fields(const std::map<std::string, std::string>& fields) {
    for (const auto& [key, text] : fields) { // ascending key order
        if (key == "instance") {
            auto read = state::instance_state_from_json(text);
            // The text is parsed before the lock is taken, so the mutex is held only for the move.
            // A field that fails to parse leaves the current state.
            if (!read) continue; // keeps the current state
            std::lock_guard lock(instance_mutex_);
            instance_ = std::move(read.value());
        } else if (key == "editor-state") {
            framework::restore_editor_state_json(*editor_state, text);
        } else {
            framework::logger("tonvik_plugin")
                ->trace("Unknown serialized field name: {} (this may not be accurate when using nested param "
                        "structs)",
                        key);
        }
    }
}

} // namespace tonvik_plugin
