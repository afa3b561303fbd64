#include "tonvik_plugin/clap_entry.h"

#include "tonvik_plugin/tonvik.h"

#include <framework/clap_wrapper.h>
#include <framework/log.h>
#include <tonvik_editor/update.h>
#include <window_host/window.h>

#include <cstring>

namespace tonvik_plugin {

namespace {

// Byte-for-byte equality, terminator included: a prefix or an extension of `expected` is another id.
bool same_id(const char* id, std::string_view expected) {
    return id != nullptr && std::strlen(id) == expected.size() &&
           std::memcmp(id, expected.data(), expected.size()) == 0;
}

const clap_plugin_descriptor_t* descriptor() {
    static const framework::ClapDescriptor built(PLUGIN_INFO); // built on first use, kept for the process
    return built.get();
}

std::uint32_t get_plugin_count(const clap_plugin_factory_t*) {
    return 1;
}

const clap_plugin_descriptor_t* get_plugin_descriptor(const clap_plugin_factory_t*, std::uint32_t index) {
    return index == 0 ? descriptor() : nullptr;
}

const clap_plugin_t* create_plugin(const clap_plugin_factory_t*, const clap_host_t* host,
                                   const char* plugin_id) {
    if (!same_id(plugin_id, PLUGIN_INFO.clap_id)) return nullptr;
    return framework::create_clap_plugin(host, descriptor(), PLUGIN_INFO, std::make_unique<Tonvik>());
}

constexpr clap_plugin_factory_t factory{&get_plugin_count, &get_plugin_descriptor, &create_plugin};

} // namespace

bool clap_init(const char*) {
    framework::setup_logging();
    return true;
}

// The host may unload the library right after this: no update check and no GUI thread may still be
// running. (Destroying the last editor has ended the GUI thread already, unless a host unloads with one.)
void clap_deinit() {
    tonvik_editor::update::shutdown_update_check();
    window_host::finish_closing();
}

const void* clap_get_factory(const char* factory_id) {
    return same_id(factory_id, CLAP_PLUGIN_FACTORY_ID) ? &factory : nullptr;
}

} // namespace tonvik_plugin
