#pragma once
// The standalone host: command line, back-end choice, and running a plug-in on the back end's audio
// thread until SIGINT or SIGTERM.

#include "framework/plugin.h"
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

// The command line, with its defaults.
struct Options {
    BackendKind backend = BackendKind::automatic;
    std::size_t audio_layout = 0; // index into PluginInfo::audio_io_layouts
    std::uint32_t sample_rate = 48000;
    std::uint32_t period_size = 512;
    double input_latency = 0.15; // s
    double input_capacity = 0.4; // s
    std::uint32_t midi_capacity = 2048;
    std::optional<std::string> input_device;
    std::optional<std::string> output_device;
    // The device came from the application's saved preferences, not from the user: when it is not
    // there, the system default device is used instead (and start_notice() says so).
    bool input_device_saved = false;
    bool output_device_saved = false;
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

// Which of the device options on the command line the application added from its saved preferences
// (the rest are the user's).
struct SavedDevices {
    bool input = false;  // --input-device
    bool output = false; // --output-device
};

// main thread. `args` holds the program path first.
std::variant<Options, ParseExit> parse_options(const std::vector<std::string>& args,
                                               const framework::PluginInfo& info, SavedDevices saved = {});

// Runs a plug-in on an open back end: the back end's channels are wired to the plug-in's layout.
class StandaloneHost {
public:
    // main thread. Opens the back end the options choose; throws BackendError. A saved device
    // (`Options::input_device_saved`, `output_device_saved`) that the back end does not find is
    // replaced by the system default, with a log line and notice().
    StandaloneHost(const Options& options, const framework::PluginInfo& info);
    ~StandaloneHost();

    AudioBackend& backend();
    const framework::AudioIOLayout& layout() const;
    // What opening the back end fell back on, for the user ("input device X not found; using the
    // default"); none when it opened as asked.
    const std::optional<std::string>& notice() const;

    // main thread. Initialises `plugin` at the back end's rate and period size, resets it and starts
    // the audio; every block gets a playing transport counting the frames since the start, with the
    // options' tempo and time signature. The plug-in must outlive stop(). Throws BackendError.
    void start(framework::Plugin& plugin);
    // main thread. Stops the audio; the plug-in is not called afterwards.
    void stop() noexcept;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Ends a running run_standalone as a signal would (window, then audio, then the plug-in), within a
// tenth of a second. any thread
void request_stop() noexcept;

// main thread, first thing in main, before any other thread exists. Holds SIGINT and SIGTERM back
// for run_standalone, which takes them: a signal during the start (while an audio server is asked)
// ends the run as one during the run does, with status 0, instead of killing the process.
void hold_stop_signals();

// any thread. Whether the run is to end: request_stop() was called, or SIGINT or SIGTERM is waiting
// to be taken. Waits on an audio server end early when it is.
bool stop_pending() noexcept;

// main thread. The whole standalone life: logging, options, back end, `make_plugin`, audio until
// SIGINT/SIGTERM (or the audio server goes away), clean shut-down. Returns the exit status: 0 after a
// signal (also one during the start) or help, 1 after a runtime error, 2 after a command-line error;
// errors are one line on standard error. `saved` as for parse_options.
int run_standalone(const std::vector<std::string>& args, const framework::PluginInfo& info,
                   const std::function<std::unique_ptr<framework::Plugin>()>& make_plugin,
                   SavedDevices saved = {});

// The running run_standalone's StandaloneHost::notice(), set before `make_plugin` is called; none
// before and when there is nothing to tell. any thread
std::optional<std::string> start_notice();

// The kind of the running run_standalone's back end (never `automatic`: the one it chose); none outside a
// run. main thread (standalone: the GUI thread)
std::optional<BackendKind> running_backend_kind() noexcept;

// Captured input frames the running run_standalone's back end has dropped so far (AudioBackend::
// lost_input_frames); 0 outside a run. Rises while the run goes on, so a reader sees losses as they
// happen. main thread (standalone: the GUI thread)
std::uint64_t lost_input_frames() noexcept;

} // namespace framework::standalone
