/*
 * Maps each back-end kind to and from its command-line name, and opens the back end a kind
 * chooses. A named kind opens exactly that back end, and its errors reach the caller. Automatic
 * tries JACK, then PulseAudio, and falls back to the silent dummy back end when neither server
 * answers.
 */
#include "framework/standalone/audio_backend.h"

#include "log.h"

namespace framework::standalone {

// Each kind is compared with its backend_name, so "auto" gives automatic. Any other string,
// including one in different case such as "JACK", gives none.
std::optional<BackendKind> backend_kind_from_name(std::string_view name) {
    for (BackendKind k :
         {BackendKind::automatic, BackendKind::jack, BackendKind::pulseaudio, BackendKind::dummy})
        if (backend_name(k) == name) return k;
    return std::nullopt;
}

std::string_view backend_name(BackendKind kind) {
    switch (kind) {
    case BackendKind::automatic:
        return "auto";
    case BackendKind::jack:
        return "jack";
    case BackendKind::pulseaudio:
        return "pulseaudio";
    case BackendKind::dummy:
        return "dummy";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer,
    // which is named like automatic.
    return "auto";
}

std::unique_ptr<AudioBackend> open_backend(BackendKind kind, const BackendConfig& config) {
    switch (kind) {
    case BackendKind::jack:
        return open_jack_backend(config);
    case BackendKind::pulseaudio:
        return open_pulseaudio_backend(config);
    case BackendKind::dummy:
        return open_dummy_backend(config);
    case BackendKind::automatic:
        break;
    }
    // Automatic: a missing server moves on to the next back end; any other error (an unknown device,
    // an unsupported rate) is the user's to see.
    for (auto open : {&open_jack_backend, &open_pulseaudio_backend}) {
        // Only ServerUnavailable is caught here; any other BackendError leaves the loop and
        // propagates.
        try {
            return open(config);
        } catch (const ServerUnavailable& e) {
            log().info("{}; trying the next audio back end", e.what());
        }
    }
    log().warn("no audio server found: using the dummy back end (silent input)");
    return open_dummy_backend(config);
}

} // namespace framework::standalone
