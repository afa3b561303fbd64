/*
 * Tests the standalone argument helpers. complete_arguments appends a sample rate and the stored
 * device options to the user's command line and asks a device-list callback at most once.
 * asks_pulseaudio decides per back end whether PulseAudio is asked, relaunch_arguments strips
 * device options for a restart, and base::utf8::is_valid checks UTF-8. Each table test runs every
 * case and tags failures with its description.
 */
#include "base/utf8.h"
#include "tonvik_plugin/standalone_args.h"

#include <gtest/gtest.h>

using framework::standalone::AudioDevice;
using framework::standalone::AudioDevices;
using Args = std::vector<std::string>;

namespace {

// The two outputs have different rates, 44100 and 48000, so each case shows whose rate was chosen.
// "mic" and "speakers.monitor" give an input name and a monitor name to test against.
AudioDevices system_devices() {
    AudioDevices d;
    d.devices = {
        {"speakers", "Speakers", false, true, false, 44100},
        {"hdmi", "HDMI", false, true, false, 48000},
        {"mic", "Microphone", true, false, false, 16000},
        {"speakers.monitor", "Monitor of Speakers", true, false, true, 44100},
    };
    d.default_output = "speakers";
    d.default_input = "mic";
    return d;
}

} // namespace

// The rate comes from the stored output when it is a listed output, and otherwise from the default
// output. A user rate in either spelling suppresses it, and with no device list no rate is
// appended.
TEST(StandaloneArgs, CompletesTheCommandLineFromThePreferences) {
    const std::optional<std::string> none;
    struct Case {
        const char* what;
        Args user;                         // after the program path
        std::optional<std::string> input;  // stored input device
        std::optional<std::string> output; // stored output device
        bool server;                       // a device list is available
        Args appended;
        bool input_saved, output_saved; // whether the device options were appended
    };
    // For example, "the stored output's rate and name": hdmi is listed at 48000, so "--sample-rate
    // 48000 --output-device hdmi" is appended and output_saved is true. In "no server: only the
    // stored names", @default input cannot be resolved and is dropped, while hdmi is kept as
    // stored.
    const std::vector<Case> cases = {
        {"nothing stored: the default output's rate",
         {},
         none,
         none,
         true,
         {"--sample-rate", "44100"},
         false,
         false},
        {"the stored output's rate and name",
         {},
         none,
         "hdmi",
         true,
         {"--sample-rate", "48000", "--output-device", "hdmi"},
         false,
         true},
        {"user rate with '=': no rate",
         {"--sample-rate=96000"},
         none,
         "hdmi",
         true,
         {"--output-device", "hdmi"},
         false,
         true},
        {"user rate as two arguments", {"--sample-rate", "96000"}, none, none, true, {}, false, false},
        {"a longer option name is not the rate",
         {"--sample-rates"},
         none,
         none,
         true,
         {"--sample-rate", "44100"},
         false,
         false},
        {"@default input becomes the default input's name",
         {},
         "@default",
         none,
         true,
         {"--sample-rate", "44100", "--input-device", "mic"},
         true,
         false},
        {"a monitor input as stored",
         {"--sample-rate=1"},
         "speakers.monitor",
         none,
         true,
         {"--input-device", "speakers.monitor"},
         true,
         false},
        // The default output serves in its place at start-up, so its rate is the one to run at.
        {"an unplugged output: the default output's rate, the name as stored",
         {},
         none,
         "unplugged",
         true,
         {"--sample-rate", "44100", "--output-device", "unplugged"},
         false,
         true},
        {"@default output is no device name: the default output's rate",
         {},
         none,
         "@default",
         true,
         {"--sample-rate", "44100", "--output-device", "@default"},
         false,
         true},
        {"an input device of that name is no output",
         {},
         none,
         "mic",
         true,
         {"--sample-rate", "44100", "--output-device", "mic"},
         false,
         true},
        {"user input device wins",
         {"--input-device", "X"},
         "mic",
         none,
         true,
         {"--sample-rate", "44100"},
         false,
         false},
        {"user input device with '='",
         {"--input-device=X"},
         "@default",
         none,
         true,
         {"--sample-rate", "44100"},
         false,
         false},
        {"user output device wins",
         {"--output-device=Y"},
         none,
         "hdmi",
         true,
         {"--sample-rate", "48000"},
         false,
         false},
        {"no server: only the stored names",
         {},
         "@default",
         "hdmi",
         false,
         {"--output-device", "hdmi"},
         false,
         true},
        {"no server, plain input name", {}, "mic", none, false, {"--input-device", "mic"}, true, false},
    };
    for (const Case& c : cases) {
        int queries = 0;
        // The lambda counts its calls. Without a server it returns nullopt, as a failed query
        // would.
        auto devices = [&]() -> std::optional<AudioDevices> {
            ++queries;
            return c.server ? std::optional(system_devices()) : std::nullopt;
        };
        Args args{"/usr/bin/tonvik"};
        args.insert(args.end(), c.user.begin(), c.user.end());
        // The expected line is the user's arguments untouched followed by the appended ones, so
        // completion may only append.
        Args expected = args;
        expected.insert(expected.end(), c.appended.begin(), c.appended.end());
        const tonvik_plugin::CompletedArguments done =
            tonvik_plugin::complete_arguments(args, c.input, c.output, devices);
        EXPECT_EQ(done.args, expected) << c.what;
        EXPECT_EQ(done.saved.input, c.input_saved) << c.what;
        EXPECT_EQ(done.saved.output, c.output_saved) << c.what;
        // Even when both the rate and @default need the list, it is fetched once.
        EXPECT_LE(queries, 1) << c.what;
    }
}

TEST(StandaloneArgs, AsksForDevicesOnlyWhenNeeded) {
    int queries = 0;
    auto devices = [&]() -> std::optional<AudioDevices> {
        ++queries;
        return system_devices();
    };
    // The user's rate leaves nothing to look up, and plain stored names are appended as they are,
    // so the list is never asked for.
    tonvik_plugin::complete_arguments({"tonvik", "--sample-rate", "48000"}, "mic", "hdmi", devices);
    EXPECT_EQ(queries, 0);
}

// PulseAudio is asked only when the run may end on it.
TEST(StandaloneArgs, AsksPulseAudioOnlyForABackEndThatMayBeIt) {
    using framework::standalone::BackendKind;
    EXPECT_TRUE(tonvik_plugin::asks_pulseaudio(BackendKind::pulseaudio));
    EXPECT_TRUE(tonvik_plugin::asks_pulseaudio(BackendKind::automatic)); // when JACK is not there
    EXPECT_FALSE(tonvik_plugin::asks_pulseaudio(BackendKind::jack));
    EXPECT_FALSE(tonvik_plugin::asks_pulseaudio(BackendKind::dummy));
}

// "Apply (restart)" starts the program again with what the user gave, less the devices audio.json now
// holds (a completed rate is not among the user's arguments; one the user gave stays).
TEST(StandaloneArgs, TheRelaunchKeepsTheUsersOptionsButTheDevices) {
    // The relaunch list excludes the program path, which is the first element of user.
    struct Case {
        const char* what;
        Args user; // program path first
        Args relaunch;
    };
    // A device option in either spelling goes together with its value, even a value starting with
    // "--". Names that only begin with a device option's name stay, as does a value of another
    // option that merely equals one.
    const std::vector<Case> cases = {
        {"no options", {"/usr/bin/tonvik"}, {}},
        {"back end and scale",
         {"tonvik", "--backend", "pulseaudio", "--dpi-scale", "0.9"},
         {"--backend", "pulseaudio", "--dpi-scale", "0.9"}},
        {"devices in both spellings",
         {"tonvik", "--input-device", "mic", "--backend=pulseaudio", "--output-device=hdmi", "--period-size",
          "256"},
         {"--backend=pulseaudio", "--period-size", "256"}},
        {"a device value that looks like an option",
         {"tonvik", "--output-device", "--weird", "--tempo", "90"},
         {"--tempo", "90"}},
        {"the user's rate stays", {"tonvik", "--sample-rate", "44100"}, {"--sample-rate", "44100"}},
        {"longer names are other options",
         {"tonvik", "--input-devices", "x", "--connect-jack-inputs=--input-device"},
         {"--input-devices", "x", "--connect-jack-inputs=--input-device"}},
        {"a value equal to a device option is dropped with it",
         {"tonvik", "--input-device", "--output-device", "--backend", "jack"},
         {"--backend", "jack"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tonvik_plugin::relaunch_arguments(c.user), c.relaunch) << c.what;
}

TEST(StandaloneArgs, AcceptsOnlyValidUtf8) {
    // Overlong forms, surrogates, code points above U+10FFFF and five-byte forms are rejected. The
    // noncharacter U+FFFF and the empty string are accepted.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", true},
        {"--input-device=Lautsprecher", true},
        {"Ger\xc3\xa4t \xe2\x82\xac \xf0\x9d\x84\x9e", true}, // ä € 𝄞
        {"\xef\xbf\xbf", true},                               // U+FFFF
        {"\xf4\x8f\xbf\xbf", true},                           // U+10FFFF
        {"\xff", false},
        {"abc\x80", false},              // continuation byte alone
        {"\xc3", false},                 // truncated
        {"\xe2\x82", false},             // truncated
        {"\xc0\xaf", false},             // overlong '/'
        {"\xe0\x80\xaf", false},         // overlong '/'
        {"\xed\xa0\x80", false},         // surrogate
        {"\xf4\x90\x80\x80", false},     // above U+10FFFF
        {"\xf8\x88\x80\x80\x80", false}, // five-byte form
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(base::utf8::is_valid(text), valid) << text;
}
