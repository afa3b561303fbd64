#pragma once
// A built plug-in module loaded as a host loads it: dlopen, `clap_entry`'s init and the plug-in factory
// when made; deinit and dlclose when it goes.

#include <clap_abi/core.h>

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace tonvik_test {

struct ClapModule {
    explicit ClapModule(const std::string& path) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) throw std::runtime_error(dlerror());
        entry = static_cast<const clap_plugin_entry_t*>(dlsym(handle, "clap_entry"));
        if (!entry || !entry->init(path.c_str())) {
            dlclose(handle);
            throw std::runtime_error("no usable clap_entry in " + path);
        }
        factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    }
    ~ClapModule() {
        entry->deinit();
        dlclose(handle);
    }
    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;

    void* handle = nullptr;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
};

} // namespace tonvik_test
