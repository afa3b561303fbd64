#pragma once
// The few libjack entry points the JACK back end uses, declared here and resolved at run time with
// dlopen("libjack.so.0"), so the application starts on systems without JACK.

#include <cstdint>

namespace framework::standalone::jack {

struct Client; // jack_client_t
struct Port;   // jack_port_t
using NFrames = std::uint32_t;

// jack_options_t / jack_status_t bits used here
constexpr int no_start_server = 0x01;
constexpr int server_name_option = 0x04;
constexpr int status_failure = 0x01;
constexpr int status_server_failed = 0x10;
constexpr int status_name_not_unique = 0x04;

// JackPortFlags
constexpr unsigned long port_is_input = 0x1;
constexpr unsigned long port_is_output = 0x2;
constexpr unsigned long port_is_physical = 0x4;

constexpr const char* default_audio_type = "32 bit float mono audio";

using ProcessCallback = int (*)(NFrames frames, void* arg);
using ShutdownCallback = void (*)(void* arg);

struct Api {
    Client* (*client_open)(const char* name, int options, int* status, ...);
    int (*client_close)(Client*);
    NFrames (*get_sample_rate)(Client*);
    NFrames (*get_buffer_size)(Client*);
    int (*set_process_callback)(Client*, ProcessCallback, void* arg);
    void (*on_shutdown)(Client*, ShutdownCallback, void* arg);
    Port* (*port_register)(Client*, const char* name, const char* type, unsigned long flags,
                           unsigned long buffer_size);
    void* (*port_get_buffer)(Port*, NFrames);
    const char* (*port_name)(const Port*);
    int (*activate)(Client*);
    int (*deactivate)(Client*);
    const char** (*get_ports)(Client*, const char* name_pattern, const char* type_pattern,
                              unsigned long flags);
    int (*connect)(Client*, const char* source_port, const char* destination_port);
    void (*free)(void*);
    void (*set_error_function)(void (*)(const char*));
    void (*set_info_function)(void (*)(const char*));
};

// Loads libjack once per process; null when it is not installed or lacks an entry point.
const Api* load_api();

} // namespace framework::standalone::jack
