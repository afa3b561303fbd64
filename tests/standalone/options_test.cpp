/*
 * Tests for `parse_options`, the standalone command-line parser. They cover the default values,
 * the reading of every option, the rejection of bad input with status 2 and a one-line message,
 * the content of the help text, and which device options are marked as taken from saved
 * preferences. Each result is a variant holding either `Options` or a `ParseExit` carrying an exit
 * code and a message. Most tests go through the local `parse` helper; the saved-devices test calls
 * `parse_options` directly with a full argument list and its own `SavedDevices`.
 */
#include "framework/standalone/standalone.h"
#include "test_plugin.h"

#include <gtest/gtest.h>

#include <cctype>

using namespace framework::standalone;

namespace {

// Takes the arguments by value so that inserting the program path "tonvik" in front leaves the
// caller's list untouched, since `parse_options` expects the program path first. It uses the
// two-argument form, so no device option counts as saved.
std::variant<Options, ParseExit> parse(std::vector<std::string> args) {
    args.insert(args.begin(), "tonvik");
    return parse_options(args, tonvik_test::probe_info());
}

} // namespace

TEST(StandaloneOptions, DefaultsAreTheDocumentedOnes) {
    auto r = parse({});
    ASSERT_TRUE(std::holds_alternative<Options>(r));
    const Options& o = std::get<Options>(r);
    EXPECT_EQ(o.backend, BackendKind::automatic);
    EXPECT_EQ(o.audio_layout, 0u);
    EXPECT_EQ(o.sample_rate, 48000u);
    EXPECT_EQ(o.period_size, 512u);
    EXPECT_DOUBLE_EQ(o.input_latency, 0.15);
    EXPECT_DOUBLE_EQ(o.input_capacity, 0.4);
    EXPECT_EQ(o.midi_capacity, 2048u);
    EXPECT_DOUBLE_EQ(o.dpi_scale, 1.0);
    EXPECT_DOUBLE_EQ(o.tempo, 120.0);
    EXPECT_EQ(o.timesig_num, 4u);
    EXPECT_EQ(o.timesig_denom, 4u);
    // The device and JACK connect options are optionals, and none is set when nothing is given.
    // `uses_midi()` is false here with no MIDI option given, and true in the next test once the
    // MIDI options are passed.
    EXPECT_FALSE(o.input_device || o.output_device || o.connect_jack_inputs);
    EXPECT_FALSE(o.uses_midi());
}

TEST(StandaloneOptions, EveryOptionIsRead) {
    auto r = parse({"--backend",
                    "pulseaudio",
                    "--audio-layout",
                    "2",
                    "--sample-rate=44100",
                    "--period-size",
                    "256",
                    "--input-latency",
                    "0.05",
                    "--input-capacity",
                    "1.5",
                    "--midi-capacity",
                    "64",
                    "--input-device",
                    "sink.monitor",
                    "--output-device=sink",
                    "--midi-input",
                    "m",
                    "--midi-output",
                    "n",
                    "--connect-jack-inputs",
                    "system:capture_.*",
                    "--connect-jack-midi-input",
                    "a",
                    "--connect-jack-midi-output",
                    "b",
                    "--dpi-scale",
                    "2",
                    "--tempo",
                    "90.5",
                    "--timesig-num",
                    "7",
                    "--timesig-denom",
                    "8"});
    // On a parse failure, the `ParseExit` message is printed to show which option was refused.
    ASSERT_TRUE(std::holds_alternative<Options>(r)) << std::get<ParseExit>(r).message;
    const Options& o = std::get<Options>(r);
    EXPECT_EQ(o.backend, BackendKind::pulseaudio);
    EXPECT_EQ(o.audio_layout, 2u);
    EXPECT_EQ(o.sample_rate, 44100u);
    EXPECT_EQ(o.period_size, 256u);
    EXPECT_DOUBLE_EQ(o.input_latency, 0.05);
    EXPECT_DOUBLE_EQ(o.input_capacity, 1.5);
    EXPECT_EQ(o.midi_capacity, 64u);
    EXPECT_EQ(o.input_device, "sink.monitor");
    EXPECT_EQ(o.output_device, "sink");
    EXPECT_EQ(o.connect_jack_inputs, "system:capture_.*");
    EXPECT_TRUE(o.uses_midi());
    EXPECT_DOUBLE_EQ(o.dpi_scale, 2.0);
    EXPECT_DOUBLE_EQ(o.tempo, 90.5);
    EXPECT_EQ(o.timesig_num, 7u);
    EXPECT_EQ(o.timesig_denom, 8u);

    // Every name accepted by `--backend` must round-trip: `backend_name` of the parsed kind gives
    // back the exact spelling that was passed.
    for (const char* name : {"auto", "jack", "pulseaudio", "dummy"}) {
        auto b = parse({"--backend", name});
        ASSERT_TRUE(std::holds_alternative<Options>(b)) << name;
        EXPECT_EQ(backend_name(std::get<Options>(b).backend), name);
    }
}

TEST(StandaloneOptions, BadCommandLinesGiveOneErrorLineAndStatus2) {
    const std::vector<std::vector<std::string>> cases = {
        {"--backend", "core-audio"},
        {"--backend", "alsa"},
        {"--sample-rate", "fast"},
        {"--sample-rate", "0"},
        {"--audio-layout", "3"},
        {"--period-size", "0"},
        {"--timesig-denom", "3"},
        {"--no-such-option"},
        {"--tempo"},
        {"stray"},
        // A range check alone lets NaN through; a NaN input latency or capacity sized the PulseAudio
        // input buffer from garbage and crashed.
        {"--input-latency", "nan"},
        {"--input-capacity=NaN"},
        {"--tempo", "nan"},
        {"--dpi-scale", "-nan"},
        {"--input-capacity", "inf"},
    };
    // Every case must yield exit status 2 with a non-empty message and no newline in it. The cases
    // include "--tempo" with no value after it and the positional "stray", which is refused as
    // well.
    for (const auto& args : cases) {
        auto r = parse(args);
        // `args[0]` labels the failing case in the test output.
        ASSERT_TRUE(std::holds_alternative<ParseExit>(r)) << args[0];
        const ParseExit& e = std::get<ParseExit>(r);
        EXPECT_EQ(e.code, 2) << args[0];
        EXPECT_FALSE(e.message.empty());
        EXPECT_EQ(e.message.find('\n'), std::string::npos) << e.message;
    }
}

TEST(StandaloneOptions, HelpNamesTheProductAndTheBackEnds) {
    auto r = parse({"--help"});
    ASSERT_TRUE(std::holds_alternative<ParseExit>(r));
    const ParseExit& e = std::get<ParseExit>(r);
    // Help is a `ParseExit` like an error, but with status 0.
    EXPECT_EQ(e.code, 0);
    for (const char* text :
         {"Tonvik", "Quorbell", "pulseaudio", "dummy", "--connect-jack-inputs", "--timesig-denom",
          "2 = mono in, mono out", "0 = stereo in, stereo out, stereo sidechain in"})
        EXPECT_NE(e.message.find(text), std::string::npos) << text;
}

// The application says which device options it added from the saved preferences; only those fall
// back when gone, wherever they stand on the command line.
TEST(StandaloneOptions, DevicesAddedFromTheSavedPreferencesAreKnownAsSaved) {
    // `saved` tells the parser which device options the application added from its preferences.
    // `input_saved` and `output_saved` are the flags the resulting `Options` is expected to carry.
    struct Case {
        const char* what;
        std::vector<std::string> args; // program path first
        SavedDevices saved;
        bool input_saved, output_saved;
    };
    // The last case shows that a saved mark alone sets nothing: the flag is true only when the
    // device option really is on the command line. The fourth case shows that a saved option need
    // not come after the user's own options.
    const std::vector<Case> cases = {
        {"both saved",
         {"tonvik", "--backend", "dummy", "--sample-rate", "44100", "--input-device", "mic",
          "--output-device", "hdmi"},
         {true, true},
         true,
         true},
        {"the user's input, the saved output",
         {"tonvik", "--input-device=mic", "--output-device", "hdmi"},
         {false, true},
         false,
         true},
        {"the user's both", {"tonvik", "--input-device", "mic", "--output-device", "hdmi"}, {}, false, false},
        {"saved before the user's other options",
         {"tonvik", "--input-device", "mic", "--backend", "dummy"},
         {true, false},
         true,
         false},
        {"said to be saved but not on the command line", {"tonvik"}, {true, true}, false, false},
    };
    for (const Case& c : cases) {
        auto r = parse_options(c.args, tonvik_test::probe_info(), c.saved);
        ASSERT_TRUE(std::holds_alternative<Options>(r)) << c.what;
        const Options& o = std::get<Options>(r);
        EXPECT_EQ(o.input_device_saved, c.input_saved) << c.what;
        EXPECT_EQ(o.output_device_saved, c.output_saved) << c.what;
    }
}

// The rate's default is not a fixed 48000 in the application, and PulseAudio takes a narrower range
// than the command line.
TEST(StandaloneOptions, HelpGivesTheRateRangesAndWhereTheDefaultRateComesFrom) {
    auto r = parse({"--help"});
    ASSERT_TRUE(std::holds_alternative<ParseExit>(r));
    std::string help = std::get<ParseExit>(r).message;
    const std::size_t start = help.find("--sample-rate");
    ASSERT_NE(start, std::string::npos);
    // If "--period-size" did not follow, `end` would be npos and `substr` would simply take the
    // rest of the help text.
    const std::size_t end = help.find("--period-size", start);
    std::string entry = help.substr(start, end - start);
    std::string words; // the entry with its line breaks and indentation folded into single spaces
    // Each whitespace character becomes one space, and it is kept only after a non-space. So
    // "rate\n      of" folds to "rate of", and leading whitespace is dropped. This lets the
    // phrases below match wherever the help text wraps its lines.
    for (char ch : entry)
        if (!std::isspace(static_cast<unsigned char>(ch)) || (!words.empty() && words.back() != ' '))
            words += std::isspace(static_cast<unsigned char>(ch)) ? ' ' : ch;
    for (const char* text :
         {"8000 to 384000 with PulseAudio", "1 to 768000 with dummy", "JACK uses its server's rate",
          "the rate of the saved output device, else (none saved, or not there) of the system default output",
          "for the pulseaudio and auto back ends; else 48000"})
        EXPECT_NE(words.find(text), std::string::npos) << text << "\n" << words;
    // The entry must not present 48000 as a fixed bracketed default, because the default rate
    // depends on the saved or system output device and on the back end.
    EXPECT_EQ(words.find("[48000]"), std::string::npos) << words;
}
