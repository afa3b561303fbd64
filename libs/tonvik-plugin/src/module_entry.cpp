// The one symbol Tonvik.clap exports.

#include "tonvik_plugin/clap_entry.h"

// The CLAP ABI version, then the init, deinit and factory functions, in the entry struct's order.
extern "C" __attribute__((visibility("default"))) const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION,
    tonvik_plugin::clap_init,
    tonvik_plugin::clap_deinit,
    tonvik_plugin::clap_get_factory,
};
