#pragma once
// The standalone host's audio back ends: JACK, PulseAudio and a silent dummy. Each back end is a thin
// adapter that opens its server or device and calls one `AudioCallback` per period on its own audio
// thread with the period's input and output channels.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace framework::standalone {

enum class BackendKind { automatic, jack, pulseaudio, dummy };

// "auto", "jack", "pulseaudio", "dummy"; none for any other text.
std::optional<BackendKind> backend_kind_from_name(std::string_view name);
std::string_view backend_name(BackendKind kind);

// A failure a user meets (no server, unknown device, refused rate): `what()` is one clear line.
struct BackendError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// The back end's server is not there (or its library is missing): automatic selection tries the next.
struct ServerUnavailable : BackendError {
    using BackendError::BackendError;
};
// The device named for the input or the output does not exist; `what()` says so in one line.
struct DeviceNotFound : BackendError {
    DeviceNotFound(const std::string& message, bool input, std::string name)
        : BackendError(message)
        , input(input)
        , name(std::move(name)) {}
    bool input;       // the input device (else the output device)
    std::string name; // as it was asked for
};

// The sample rates PulseAudio is asked to run, in Hz: its server converts from these to its devices'
// rates; far below, the server itself can fail (at 1 Hz it was seen to be killed). The dummy back end
// takes every rate the command line does; JACK runs at its server's rate whatever is asked.
inline constexpr std::uint32_t pulseaudio_min_rate = 8000;
inline constexpr std::uint32_t pulseaudio_max_rate = 384000;

struct BackendConfig {
    std::string client_name = "Tonvik";       // JACK client and PulseAudio application name
    std::uint32_t main_input_channels = 2;    // main input channels
    std::uint32_t aux_input_channels = 0;     // auxiliary (sidechain) input channels, after the main ones
    std::uint32_t output_channels = 2;        // main output channels
    std::uint32_t sample_rate = 48000;        // Hz, requested (JACK uses its server's rate)
    std::uint32_t period_size = 512;          // frames per callback (JACK uses its server's buffer size)
    double input_latency = 0.15;              // s, PulseAudio: captured audio kept ahead of the output
    double input_capacity = 0.4;              // s, PulseAudio: size of the capture buffer
    std::optional<std::string> input_device;  // PulseAudio source name; none: the default source
    std::optional<std::string> output_device; // PulseAudio sink name; none: the default sink
    std::optional<std::string> connect_jack_inputs; // JACK: pattern of output ports to connect to our inputs
};

// One period of audio. `inputs` has the main then the auxiliary input channels of `BackendConfig`,
// `outputs` its output channels; every channel holds `frames` samples. Inputs with no source are silent.
struct AudioPeriod {
    std::span<const float* const> inputs;
    std::span<float* const> outputs;
    std::uint32_t frames = 0;
};

class AudioCallback {
public:
    virtual ~AudioCallback() = default;
    // audio thread; must not block, allocate or throw
    virtual void process(const AudioPeriod& period) noexcept = 0;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;

    // main thread
    virtual BackendKind kind() const = 0;
    virtual std::uint32_t sample_rate() const = 0;     // the rate the audio runs at
    virtual std::uint32_t max_period_size() const = 0; // the largest `frames` a callback gets
    // Whether the auxiliary (sidechain) inputs can carry audio (JACK ports); elsewhere they are
    // silent placeholders and the host hands the plug-in no sidechain at all.
    virtual bool has_aux_inputs() const = 0;

    // main thread. Starts calling `callback` on the back end's audio thread; throws BackendError.
    virtual void start(AudioCallback& callback) = 0;
    // main thread. Stops the audio thread; after it returns the callback is not called again.
    virtual void stop() noexcept = 0;
    // any thread. True once the server or stream went away while running.
    virtual bool failed() const noexcept = 0;
    // any thread. Captured input frames dropped since the back end was opened because its input buffer
    // was full (processing fell behind the capture); the measurement never saw them.
    virtual std::uint64_t lost_input_frames() const noexcept { return 0; }
};

// main thread. Opens the chosen back end (for `automatic`: JACK, then PulseAudio, then dummy); the
// rate and period size are fixed once it returns. Throws BackendError with a message for the user.
std::unique_ptr<AudioBackend> open_backend(BackendKind kind, const BackendConfig& config);

std::unique_ptr<AudioBackend> open_jack_backend(const BackendConfig& config);
std::unique_ptr<AudioBackend> open_pulseaudio_backend(const BackendConfig& config);
std::unique_ptr<AudioBackend> open_dummy_backend(const BackendConfig& config);

} // namespace framework::standalone
