// The standalone application: marks the process as standalone, gives the editor its file and device
// services, completes the command line from the stored audio preferences, and hands over to the
// framework's standalone host. After "Apply (restart)" the host has shut down in order (window, audio,
// plug-in) by the time it returns, and the application starts itself again with the user's options.

#include "tonvik_plugin/standalone/devices.h"
#include "tonvik_plugin/standalone/services.h"
#include "tonvik_plugin/standalone_args.h"
#include "tonvik_plugin/tonvik.h"

#include <base/utf8.h>
#include <framework/standalone/audio_devices.h>
#include <framework/standalone/standalone.h>
#include <tonvik_core/config.h>
#include <tonvik_editor/standalone.h>

#include <iostream>
#include <variant>

int main(int argc, char** argv) {
    tonvik_plugin::IS_STANDALONE.store(true); // before anything else
    // Before any thread exists: a SIGTERM or Ctrl-C while the start waits on an audio server ends the
    // run with status 0 as it does later, instead of killing the process.
    framework::standalone::hold_stop_signals();
    auto services = std::make_shared<tonvik_plugin::standalone::Services>();
    tonvik_editor::set_standalone_services(services);

    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        if (!base::utf8::is_valid(argv[i])) {
            std::cerr << "tonvik: argument " << i << " is not valid UTF-8 text; start-up stopped\n";
            return 2;
        }
        args.emplace_back(argv[i]);
    }
    if (args.empty()) args.emplace_back("tonvik");
    auto make_plugin = [] { return std::make_unique<tonvik_plugin::Tonvik>(); };

    // Help and a command line that does not parse are answered before any audio server is asked (it
    // may not answer for seconds), from the user's arguments alone.
    const auto user_options = framework::standalone::parse_options(args, tonvik_plugin::PLUGIN_INFO);
    if (std::holds_alternative<framework::standalone::ParseExit>(user_options))
        return framework::standalone::run_standalone(args, tonvik_plugin::PLUGIN_INFO, make_plugin);

    // PulseAudio is asked for rates and device names only when the run may use it: JACK and the dummy
    // back end do not wait on a PulseAudio server that is slow to answer or never does.
    const bool ask_pulseaudio =
        tonvik_plugin::asks_pulseaudio(std::get<framework::standalone::Options>(user_options).backend);
    auto devices = [ask_pulseaudio]() -> std::optional<framework::standalone::AudioDevices> {
        if (!ask_pulseaudio) return std::nullopt;
        return framework::standalone::query_audio_devices();
    };
    const tonvik_core::config::AudioPrefs prefs = tonvik_core::config::load_audio_prefs();
    const tonvik_plugin::CompletedArguments completed =
        tonvik_plugin::complete_arguments(args, prefs.input_device, prefs.output_device, devices);

    // The host's status is passed on, so a start that failed (no server, unknown device) does not
    // look like success to whoever started the program. A saved device that is gone falls back to the
    // system default there; audio.json keeps it for when it is back.
    const int status = framework::standalone::run_standalone(completed.args, tonvik_plugin::PLUGIN_INFO,
                                                             make_plugin, completed.saved);
    if (services->restart_requested())
        tonvik_plugin::standalone::relaunch_and_exit(tonvik_plugin::relaunch_arguments(args));
    return status;
}
