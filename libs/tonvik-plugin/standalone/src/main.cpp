// The standalone application: marks the process as standalone, gives the editor its file and device
// services, completes the command line from the stored audio preferences, and hands over to the
// framework's standalone host. After "Apply (restart)" the host has shut down in order (window, audio,
// plug-in) by the time it returns, and the application starts itself again.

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
    if (std::holds_alternative<framework::standalone::ParseExit>(
            framework::standalone::parse_options(args, tonvik_plugin::PLUGIN_INFO)))
        return framework::standalone::run_standalone(args, tonvik_plugin::PLUGIN_INFO, make_plugin);

    const tonvik_core::config::AudioPrefs prefs = tonvik_core::config::load_audio_prefs();
    const std::size_t first_saved = args.size();
    args = tonvik_plugin::complete_arguments(std::move(args), prefs.input_device, prefs.output_device,
                                             &framework::standalone::query_audio_devices);

    // The host's status is passed on, so a start that failed (no server, unknown device) does not
    // look like success to whoever started the program. A saved device that is gone falls back to the
    // system default there; audio.json keeps it for when it is back.
    const int status =
        framework::standalone::run_standalone(args, tonvik_plugin::PLUGIN_INFO, make_plugin, first_saved);
    if (services->restart_requested()) tonvik_plugin::standalone::relaunch_and_exit();
    return status;
}
