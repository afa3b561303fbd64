// The command line (CLI11), with the framework's option names and defaults.

#include "framework/standalone/standalone.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace framework::standalone {

// True when any of the four MIDI options is set; none of them has an effect on this plug-in.
bool Options::uses_midi() const {
    return midi_input || midi_output || connect_jack_midi_input || connect_jack_midi_output;
}

namespace {

// Builds the help text for one layout. For example, 2 main inputs, 2 outputs and one aux port of 1
// channel give "stereo in, stereo out, mono sidechain in".
std::string describe(const framework::AudioIOLayout& l) {
    auto channels = [](std::uint32_t n) {
        return n == 1   ? std::string("mono")
               : n == 2 ? std::string("stereo")
                        : std::to_string(n) + " channels";
    };
    std::string s = channels(l.main_input_channels) + " in, " + channels(l.main_output_channels) + " out";
    for (std::uint32_t aux : l.aux_input_ports)
        s += ", " + channels(aux) + " sidechain in";
    return s;
}

// Refuses "nan" and "inf" in any spelling: a range check lets NaN through (every comparison with it
// is false), and a NaN latency or capacity would size the PulseAudio input buffer from garbage.
const CLI::Validator finite(
    [](std::string& text) {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // The value is rejected only when strtod consumed some text. For example, "inf", "nan" and
        // "1e999", which overflows to infinity, are refused, while "abc" is left for CLI11's own
        // conversion error.
        if (end != text.c_str() && !std::isfinite(v)) return "Value " + text + " is not a finite number";
        return std::string(); // anything else is left to the conversion and the range check
    },
    "");

} // namespace

std::variant<Options, ParseExit> parse_options(const std::vector<std::string>& args,
                                               const framework::PluginInfo& info, SavedDevices saved) {
    Options o;
    const std::string name(info.name);
    CLI::App app(name + " " + std::string(info.version) + " by " + std::string(info.vendor) + ", standalone",
                 "tonvik");
    // The help shows each option's default taken from the initial value of its bound variable.
    app.option_defaults()->always_capture_default();

    // The back end is kept as text for the IsMember check and converted to a kind only after a
    // successful parse.
    std::string backend = "auto";
    app.add_option("--backend", backend,
                   "Audio back end: auto (JACK, then PulseAudio, then dummy), jack, "
                   "pulseaudio or dummy (silent input)")
        ->check(CLI::IsMember({"auto", "jack", "pulseaudio", "dummy"}));

    std::string layouts;
    const auto& io = info.audio_io_layouts;
    // With two layouts this reads "0 = stereo in, stereo out; 1 = ...", the numbers being indices
    // into audio_io_layouts.
    for (std::size_t i = 0; i < io.size(); ++i)
        layouts += (i ? "; " : "") + std::to_string(i) + " = " + describe(io[i]);
    // With no layouts the range is 0 to 0, so 0 passes here; StandaloneHost then refuses an index
    // past the end.
    app.add_option("--audio-layout", o.audio_layout, "Audio layout by number: " + layouts)
        ->check(CLI::Range(std::size_t{0}, io.empty() ? 0 : io.size() - 1));

    // No "[48000]" after it: the application first completes the rate from the output device.
    app.add_option("--sample-rate", o.sample_rate,
                   "Sample rate in Hz: " + std::to_string(pulseaudio_min_rate) + " to " +
                       std::to_string(pulseaudio_max_rate) +
                       " with PulseAudio, 1 to 768000 with dummy; JACK uses its server's rate. Default: "
                       "the rate of the saved output device, else (none saved, or not there) of the system "
                       "default output, as PulseAudio gives them for the pulseaudio and auto back ends; else "
                       "48000")
        ->check(CLI::Range(1u, 768000u))
        ->default_str("");
    app.add_option("--period-size", o.period_size,
                   "Frames per audio period (PulseAudio and dummy; JACK uses its server's buffer size)")
        ->check(CLI::Range(1u, 65536u));
    app.add_option("--input-latency", o.input_latency,
                   "PulseAudio: seconds of captured audio kept ahead of the output")
        ->check(finite)
        ->check(CLI::Range(0.0, 10.0));
    app.add_option("--input-capacity", o.input_capacity, "PulseAudio: capture buffer size in seconds")
        ->check(finite)
        ->check(CLI::Range(0.0, 60.0));
    app.add_option("--midi-capacity", o.midi_capacity,
                   "MIDI event capacity (accepted; " + name + " takes no MIDI)");
    app.add_option("--input-device", o.input_device,
                   "Input device (PulseAudio source name; a sink's monitor, \"<sink>.monitor\", captures "
                   "system audio); default: the saved input device, else the system default input");
    app.add_option("--output-device", o.output_device,
                   "Output device (PulseAudio sink name); default: the saved output device, else the system "
                   "default output");
    app.add_option("--midi-input", o.midi_input, "MIDI input (accepted; " + name + " takes no MIDI)");
    app.add_option("--midi-output", o.midi_output, "MIDI output (accepted; " + name + " sends no MIDI)");
    app.add_option(
        "--connect-jack-inputs", o.connect_jack_inputs,
        "JACK: connect the JACK output ports whose names match this regular expression, in order, to " +
            name + "'s main inputs (for example \"system:capture_.*\")");
    app.add_option("--connect-jack-midi-input", o.connect_jack_midi_input,
                   "Accepted; " + name + " takes no MIDI");
    app.add_option("--connect-jack-midi-output", o.connect_jack_midi_output,
                   "Accepted; " + name + " sends no MIDI");
    app.add_option("--dpi-scale", o.dpi_scale, "Scale of the editor window")
        ->check(finite)
        ->check(CLI::Range(0.25, 8.0));
    app.add_option("--tempo", o.tempo, "Tempo of the transport in beats per minute")
        ->check(finite)
        ->check(CLI::Range(1.0, 999.0));
    app.add_option("--timesig-num", o.timesig_num, "Time signature numerator")->check(CLI::Range(1u, 64u));
    app.add_option("--timesig-denom", o.timesig_denom, "Time signature denominator")
        ->check(CLI::IsMember({1u, 2u, 4u, 8u, 16u, 32u, 64u}));

    // The pointers point into args, which outlives the parse. CLI11 treats argv[0] as the program
    // name, so an empty list still needs one element.
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    if (argv.empty()) argv.push_back("tonvik");
    try {
        app.parse(int(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        return ParseExit{0, app.help()};
    } catch (const CLI::ParseError& e) {
        return ParseExit{2, std::string(e.what()) + " (run with --help for the options)"};
    }
    // This is dereferenced without a check; by now backend holds one of the four names that
    // IsMember admits.
    o.backend = *backend_kind_from_name(backend);
    // A device is marked saved only when one is set and saved says it came from the saved
    // settings. open_with_fallback falls back to the default only for such devices.
    o.input_device_saved = o.input_device && saved.input;
    o.output_device_saved = o.output_device && saved.output;
    return o;
}

} // namespace framework::standalone
