#pragma once
// The CLAP entry's three functions and the plug-in factory. Tonvik.clap exports them as `clap_entry`;
// tests reach them here without loading the module.

#include <clap_abi/core.h>

namespace tonvik_plugin {

bool clap_init(const char* plugin_path); // main thread; sets up logging; always true
void clap_deinit(); // main thread; cancels and joins a running update check, ends the GUI thread
// any thread: the factory for exactly "clap.plugin-factory", else null
const void* clap_get_factory(const char* factory_id);

} // namespace tonvik_plugin
