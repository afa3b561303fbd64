// Device enumeration through PulseAudio: sinks are output devices, sources (sink monitors included)
// are input devices.

#include "pulse_connection.h"

#include "framework/standalone/audio_backend.h"
#include "framework/standalone/audio_devices.h"

#include "log.h"

namespace framework::standalone {

// Returns the first output entry whose name matches exactly, or nullptr. The pointer points into
// devices, so it stays valid only while that vector is unchanged. find_input below works the same
// way for inputs.
const AudioDevice* AudioDevices::find_output(const std::string& name) const {
    for (const AudioDevice& d : devices)
        if (d.is_output && d.name == name) return &d;
    return nullptr;
}

const AudioDevice* AudioDevices::find_input(const std::string& name) const {
    for (const AudioDevice& d : devices)
        if (d.is_input && d.name == name) return &d;
    return nullptr;
}

namespace {

// Maps a null string from PulseAudio to an empty one, because constructing std::string from a null
// pointer is undefined.
std::string text(const char* s) {
    return s ? s : "";
}

} // namespace

// Runs three queries in order on one short-lived connection: defaults, then sinks, then sources.
// Returns nullopt when no server answers (the BackendError below) or when any query fails or times
// out.
std::optional<AudioDevices> query_audio_devices() {
    try {
        pulse::Connection connection("Tonvik device list");
        AudioDevices result;
        // Sources are gathered apart from result.devices, so the final list holds all sinks first
        // and then all sources.
        std::vector<AudioDevice> sources;
        // Connection::run must be called with the main-loop lock held; the callbacks below run on
        // the loop's thread while it waits.
        connection.lock();
        bool ok = connection.run(pa_context_get_server_info(
            connection.context(),
            [](pa_context*, const pa_server_info* info, void* r) {
                auto* out = static_cast<AudioDevices*>(r);
                // An empty default name counts as no default, and the field keeps its prior value.
                if (info && info->default_sink_name && *info->default_sink_name)
                    out->default_output = info->default_sink_name;
                if (info && info->default_source_name && *info->default_source_name)
                    out->default_input = info->default_source_name;
            },
            &result));
        ok = ok && connection.run(pa_context_get_sink_info_list(
                       connection.context(),
                       [](pa_context*, const pa_sink_info* info, int eol, void* r) {
                           // PulseAudio calls a list callback once per entry, then once more with
                           // eol set and no entry to end the list.
                           if (eol || !info) return;
                           static_cast<AudioDevices*>(r)->devices.push_back(
                               AudioDevice{text(info->name), text(info->description), false, true, false,
                                           info->sample_spec.rate});
                       },
                       &result));
        ok = ok && connection.run(pa_context_get_source_info_list(
                       connection.context(),
                       [](pa_context*, const pa_source_info* info, int eol, void* r) {
                           if (eol || !info) return;
                           static_cast<std::vector<AudioDevice>*>(r)->push_back(AudioDevice{
                               text(info->name), text(info->description), true, false,
                               info->monitor_of_sink != PA_INVALID_INDEX, info->sample_spec.rate});
                       },
                       &sources));
        // The lock is released before logging and before the connection is destroyed on return.
        connection.unlock();
        if (!ok) {
            log().warn("PulseAudio: the device list could not be read");
            return std::nullopt;
        }
        result.devices.insert(result.devices.end(), sources.begin(), sources.end());
        return result;
    } catch (const BackendError& e) {
        // No server is a normal case for this query and is logged only at debug level.
        log().debug("{}", e.what());
        return std::nullopt;
    }
}

} // namespace framework::standalone
