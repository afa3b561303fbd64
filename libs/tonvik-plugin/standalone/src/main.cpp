// The standalone application: marks the process as standalone, completes the command line from the
// stored audio preferences, and hands over to the framework's standalone host.

#include "tonvik_plugin/standalone_args.h"
#include "tonvik_plugin/tonvik.h"

#include <base/utf8.h>
#include <framework/standalone/audio_devices.h>
#include <framework/standalone/standalone.h>
#include <tonvik_core/config.h>

#include <iostream>

int main(int argc, char** argv) {
    tonvik_plugin::IS_STANDALONE.store(true); // before anything else

    const tonvik_core::config::AudioPrefs prefs = tonvik_core::config::load_audio_prefs();

    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        if (!base::utf8::is_valid(argv[i])) {
            std::cerr << "tonvik: argument " << i << " is not valid UTF-8 text; start-up stopped\n";
            return 2;
        }
        args.emplace_back(argv[i]);
    }
    if (args.empty()) args.emplace_back("tonvik");

    args = tonvik_plugin::complete_arguments(std::move(args), prefs.input_device, prefs.output_device,
                                             &framework::standalone::query_audio_devices);

    // The host's status is passed on, so a start that failed (no server, unknown device) does not
    // look like success to whoever started the program.
    return framework::standalone::run_standalone(args, tonvik_plugin::PLUGIN_INFO,
                                                 [] { return std::make_unique<tonvik_plugin::Tonvik>(); });
}
