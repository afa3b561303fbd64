#pragma once
// The standalone host: command line, logging, back-end choice, and running a plug-in on the back
// end's audio thread until SIGINT or SIGTERM.

#include "framework/standalone/audio_backend.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace framework::standalone {

// Channels of one audio port layout of the plug-in.
struct ChannelLayout {
    std::uint32_t main_inputs = 2;
    std::uint32_t main_outputs = 2;
    std::uint32_t aux_inputs = 0; // one auxiliary (sidechain) port with this many channels, or none
};

struct PluginInfo {
    std::string name;   // "Tonvik": help text, JACK client name, window title
    std::string vendor; // "Quorbell": help text
    std::string version;
    std::vector<ChannelLayout> layouts; // at least one; the first is the default
};

// The command line, with its defaults.
struct Options {
    BackendKind backend = BackendKind::automatic;
    std::size_t audio_layout = 0; // index into PluginInfo::layouts
    std::uint32_t sample_rate = 48000;
    std::uint32_t period_size = 512;
    double input_latency = 0.15;  // s
    double input_capacity = 0.4;  // s
    std::uint32_t midi_capacity = 2048;
    std::optional<std::string> input_device;
    std::optional<std::string> output_device;
    std::optional<std::string> midi_input;
    std::optional<std::string> midi_output;
    std::optional<std::string> connect_jack_inputs;
    std::optional<std::string> connect_jack_midi_input;
    std::optional<std::string> connect_jack_midi_output;
    double dpi_scale = 1.0;
    double tempo = 120.0; // beats per minute
    std::uint32_t timesig_num = 4;
    std::uint32_t timesig_denom = 4;

    bool uses_midi() const;
};

// What parsing ended with instead of options: help was printed (exit 0) or an error (exit 2).
struct ParseExit {
    int code = 0;
    std::string message; // help text for code 0, the error line otherwise
};

// main thread. `args` holds the program path first.
std::variant<Options, ParseExit> parse_options(const std::vector<std::string>& args, const PluginInfo& info);

// The transport the host gives every block: playing, counting frames since the start.
struct Transport {
    bool playing = true;
    std::int64_t position_samples = 0; // frames since the audio started
    double position_seconds = 0.0;     // position_samples / sample_rate
    double tempo = 120.0;              // beats per minute
    std::uint32_t timesig_num = 4;
    std::uint32_t timesig_denom = 4;
    double sample_rate = 48000.0;
};

// What the host needs of the plug-in.
class HostedPlugin {
public:
    virtual ~HostedPlugin() = default;
    // main thread, before the audio starts
    virtual bool initialize(const ChannelLayout& layout, double sample_rate, std::uint32_t max_frames) = 0;
    virtual void reset() = 0;
    // audio thread. `main` is processed in place (the main input copied in, the main output read
    // back); `aux` holds the sidechain channels when the layout has them. Never more than
    // max_frames frames.
    virtual void process(std::span<float* const> main, std::span<const float* const> aux, std::uint32_t frames,
                         const Transport& transport) noexcept = 0;
};

// Runs a plug-in on an open back end: the back end's channels are wired to the plug-in's layout.
class StandaloneHost {
public:
    // main thread. Opens the back end the options choose; throws BackendError.
    StandaloneHost(const Options& options, const PluginInfo& info);
    ~StandaloneHost();

    AudioBackend& backend();
    const ChannelLayout& layout() const;

    // main thread. Initialises `plugin` at the back end's rate and starts the audio; the plug-in
    // must outlive stop(). Throws BackendError.
    void start(HostedPlugin& plugin);
    // main thread. Stops the audio; the plug-in is not called afterwards.
    void stop() noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// main thread. The whole standalone life: logging, options, back end, `make_plugin`, audio until
// SIGINT/SIGTERM (or the audio server goes away), clean shut-down. Returns the exit status: 0 after a
// signal or help, 1 after a runtime error, 2 after a command-line error; errors are one line on
// standard error.
int run_standalone(const std::vector<std::string>& args, const PluginInfo& info,
                   const std::function<std::unique_ptr<HostedPlugin>()>& make_plugin);

// any thread. Sets up the process-wide logger once: TONVIK_LOG unset or "stderr" logs to standard
// error, any other value appends to that file (standard error when it cannot be opened).
void init_logging();
// True when the log goes to a file, so messages for the user must also be printed to standard error.
bool logging_to_file();

} // namespace framework::standalone
