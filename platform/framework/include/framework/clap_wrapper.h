#pragma once
// The CLAP wrapper: presents a framework::Plugin to a CLAP host. It answers the extensions
// "clap.audio-ports", "clap.audio-ports-config" (one config per port layout), "clap.latency" and
// "clap.tail" (both 0), "clap.params", "clap.remote-controls/2" (no pages), "clap.render" and
// "clap.state" (the state document of framework/state.h behind a u64 little-endian length) and
// "clap.timer-support", and asks the host for "clap.gui", "clap.latency", "clap.params",
// "clap.voice-info", "clap.thread-check", "clap.state" and "clap.timer-support".
//
// Calls the host wants on its main thread (mark_dirty, and request_resize where the host allows) go out
// from one place that runs when the host answers request_callback and, while the editor exists, on the
// ticks of a timer registered through the host's timer support (some hosts never answer
// request_callback). A host with neither gets the editor's size requests from the editor's thread.

#include "framework/plugin.h"

#include <clap_abi/core.h>

#include <memory>
#include <string>
#include <vector>

namespace framework {

class GuiContext;

// The descriptor record built from a plug-in's constants; owns its strings. Build it once and keep
// it for the life of the process (hosts keep pointers into it).
class ClapDescriptor {
public:
    explicit ClapDescriptor(const PluginInfo& info);
    ClapDescriptor(const ClapDescriptor&) = delete;
    ClapDescriptor& operator=(const ClapDescriptor&) = delete;
    const clap_plugin_descriptor_t* get() const noexcept { return &descriptor_; }

private:
    std::string id_, name_, vendor_, url_, manual_url_, support_url_, version_, description_;
    std::vector<std::string> features_;
    std::vector<const char*> feature_ptrs_; // null-terminated
    clap_plugin_descriptor_t descriptor_{};
};

// A new CLAP plug-in instance around `plugin`; the host owns it and ends it with destroy().
// Null when the host's ABI version is not compatible. main thread
const clap_plugin_t* create_clap_plugin(const clap_host_t* host, const clap_plugin_descriptor_t* descriptor,
                                        const PluginInfo& info, std::unique_ptr<Plugin> plugin);

// The wrapped plug-in object and the context an editor's ParamSetter reports to (gestures reach the
// host at its next process or flush). For the editor glue and tests. main thread
Plugin* wrapped_plugin(const clap_plugin_t* clap_plugin);
GuiContext* clap_gui_context(const clap_plugin_t* clap_plugin);

// The stable 32-bit CLAP id of a parameter identifier (FNV-1a of its bytes).
clap_id clap_param_id(std::string_view id) noexcept;

} // namespace framework
