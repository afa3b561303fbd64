/*
 * Declares the optional CLAP interfaces exchanged after the core handshake. Each section pairs an
 * id string with a plug-in table that the host fetches through clap_plugin_t.get_extension, a host
 * table that the plug-in fetches through clap_host_t.get_extension, or both. Info structs for
 * ports, port layouts, parameters and control pages are filled by the plug-in into caller-owned
 * memory, usually by index. The host-side tables carry change notices that make the host ask
 * again. The static_asserts at the end fix sizes and offsets on x86-64, so a misplaced field fails
 * the build.
 */
#pragma once
// The CLAP 1.2.2 extensions Tonvik offers or asks its host for, declared by hand: audio ports,
// audio-port configurations, parameters, remote controls, state, latency, tail, render, GUI,
// timer support, voice info and thread check. Same layout rules as core.h.

#include "clap_abi/core.h"

extern "C" {

// --- audio ports -----------------------------------------------------------------------------------

static constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
// Used for port_type and the config port types: a stereo port goes with channel_count 2, a mono
// port with 1.
static constexpr char CLAP_PORT_MONO[] = "mono";
static constexpr char CLAP_PORT_STEREO[] = "stereo";

// IS_MAIN marks the primary port of a direction. SUPPORTS_64BITS allows data64, PREFERS_64BITS
// adds that it is the better choice, and REQUIRES_COMMON_SAMPLE_SIZE asks for one width across all
// ports.
enum : uint32_t {
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

// Filled by the plug-in in get. name is copied into the fixed array, while port_type only points
// at a string such as CLAP_PORT_STEREO that must outlive the call.
typedef struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    // Names the opposite-direction port whose buffer may be shared with this one.
    clap_id in_place_pair; // CLAP_INVALID_ID when none
} clap_audio_port_info_t;

typedef struct clap_plugin_audio_ports {
    // The host calls count for a direction, then get for each index from 0 to count-1. get returns
    // false when it did not fill info.
    uint32_t (*count)(const clap_plugin_t* plugin, bool is_input); // main thread
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, bool is_input,
                clap_audio_port_info_t* info); // main thread
} clap_plugin_audio_ports_t;

// Bits for clap_host_audio_ports.rescan: RESCAN_LIST reports ports added or removed, and the
// others report a change of one field.
enum : uint32_t {
    CLAP_AUDIO_PORTS_RESCAN_NAMES = 1 << 0,
    CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1 << 1,
    CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1 << 2,
    CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1 << 3,
    CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1 << 4,
    CLAP_AUDIO_PORTS_RESCAN_LIST = 1 << 5,
};

typedef struct clap_host_audio_ports {
    // The plug-in tests a flag with is_rescan_flag_supported before passing it to rescan.
    bool (*is_rescan_flag_supported)(const clap_host_t* host, uint32_t flag);
    void (*rescan)(const clap_host_t* host, uint32_t flags);
} clap_host_audio_ports_t;

// --- audio-port configurations ---------------------------------------------------------------------

static constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";

// Describes one whole port layout the host can pick with select. When has_main_input or
// has_main_output is false, the matching channel count and port type are not used.
typedef struct clap_audio_ports_config {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t input_port_count;
    uint32_t output_port_count;
    bool has_main_input;
    uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    uint32_t main_output_channel_count;
    const char* main_output_port_type;
} clap_audio_ports_config_t;

typedef struct clap_plugin_audio_ports_config {
    uint32_t (*count)(const clap_plugin_t* plugin); // main thread
    bool (*get)(const clap_plugin_t* plugin, uint32_t index, clap_audio_ports_config_t* config); // main
    // Takes the id field of a config returned by get, not its index.
    bool (*select)(const clap_plugin_t* plugin, clap_id config_id); // main thread, only while inactive
} clap_plugin_audio_ports_config_t;

// --- parameters ------------------------------------------------------------------------------------

static constexpr char CLAP_EXT_PARAMS[] = "clap.params";

// Flags are combined with |. For example, a stepped automatable enum parameter uses STEPPED |
// AUTOMATABLE | IS_ENUM = 1 + 32 + 65536 = 65569.
enum : uint32_t {
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
    CLAP_PARAM_IS_ENUM = 1 << 16,
};
typedef uint32_t clap_param_info_flags;

// Filled per index by get_info. id is how value events, get_value, text conversion and
// remote-control pages name the parameter, and cookie is echoed back in param events.
typedef struct clap_param_info {
    clap_id id;
    clap_param_info_flags flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    // A grouping path for hosts that show parameters in a tree, up to 1024 bytes including the
    // terminator.
    char module[CLAP_PATH_SIZE];
    // default_value is expected to lie within min_value..max_value. Values in events and in
    // get_value use this same plain range.
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;

typedef struct clap_plugin_params {
    uint32_t (*count)(const clap_plugin_t* plugin);                                               // main
    bool (*get_info)(const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* info); // main
    bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);          // main
    // Writes a null-terminated string that fits in out_buffer_capacity bytes, terminator included.
    // text_to_value is the inverse and returns false on text it cannot parse.
    bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                          uint32_t out_buffer_capacity); // main thread
    bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value); // main thread
    // Active: audio thread, never concurrently with process. Inactive: main thread.
    void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in,
                  const clap_output_events_t* out);
} clap_plugin_params_t;

// Passed to the host's rescan: VALUES and TEXT refresh what is shown, INFO rereads parameter info,
// and ALL rebuilds the whole list.
typedef uint32_t clap_param_rescan_flags;
enum : clap_param_rescan_flags {
    CLAP_PARAM_RESCAN_VALUES = 1 << 0,
    CLAP_PARAM_RESCAN_TEXT = 1 << 1,
    CLAP_PARAM_RESCAN_INFO = 1 << 2,
    CLAP_PARAM_RESCAN_ALL = 1 << 3,
};
// Passed to the host's clear for one param_id, to drop automation, modulation or both for that
// parameter.
typedef uint32_t clap_param_clear_flags;
enum : clap_param_clear_flags {
    CLAP_PARAM_CLEAR_ALL = 1 << 0,
    CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1,
    CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2,
};

// request_flush may come from any thread. It leads to a later call of the plug-in's flush or
// process, where pending values are exchanged.
typedef struct clap_host_params {
    void (*rescan)(const clap_host_t* host, clap_param_rescan_flags flags);                 // main thread
    void (*clear)(const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags); // main thread
    void (*request_flush)(const clap_host_t* host);                                         // any thread
} clap_host_params_t;

// --- remote controls -------------------------------------------------------------------------------

static constexpr char CLAP_EXT_REMOTE_CONTROLS[] = "clap.remote-controls/2";
// Every page has exactly this many slots, and an unused slot holds CLAP_INVALID_ID.
static constexpr uint32_t CLAP_REMOTE_CONTROLS_COUNT = 8;

// section_name groups pages, page_id identifies the page, and param_ids names up to eight
// parameters by their clap_param_info_t id.
typedef struct clap_remote_controls_page {
    char section_name[CLAP_NAME_SIZE];
    clap_id page_id;
    char page_name[CLAP_NAME_SIZE];
    clap_id param_ids[CLAP_REMOTE_CONTROLS_COUNT];
    bool is_for_preset;
} clap_remote_controls_page_t;

typedef struct clap_plugin_remote_controls {
    uint32_t (*count)(const clap_plugin_t* plugin);                                                   // main
    bool (*get)(const clap_plugin_t* plugin, uint32_t page_index, clap_remote_controls_page_t* page); // main
} clap_plugin_remote_controls_t;

// --- state -----------------------------------------------------------------------------------------

static constexpr char CLAP_EXT_STATE[] = "clap.state";

// save writes the whole state to stream and load reads one back. Both go through the read and
// write calls of core.h, so data is complete only once every partial transfer has been continued.
typedef struct clap_plugin_state {
    bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream); // main thread
    bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream); // main thread
} clap_plugin_state_t;

typedef struct clap_host_state {
    // Called by the plug-in when its state changed so that the host's saved copy is stale.
    void (*mark_dirty)(const clap_host_t* host); // main thread
} clap_host_state_t;

// --- latency and tail ------------------------------------------------------------------------------

static constexpr char CLAP_EXT_LATENCY[] = "clap.latency";

// After a change, the plug-in calls clap_host_latency.changed so the host reads get again.
typedef struct clap_plugin_latency {
    uint32_t (*get)(const clap_plugin_t* plugin); // main thread, in samples
} clap_plugin_latency_t;

typedef struct clap_host_latency {
    void (*changed)(const clap_host_t* host); // main thread
} clap_host_latency_t;

static constexpr char CLAP_EXT_TAIL[] = "clap.tail";

// The number of samples the plug-in keeps producing output after its input falls silent.
// clap_host_tail.changed tells the host to read it again.
typedef struct clap_plugin_tail {
    uint32_t (*get)(const clap_plugin_t* plugin); // main and audio thread, in samples
} clap_plugin_tail_t;

typedef struct clap_host_tail {
    void (*changed)(const clap_host_t* host); // audio thread
} clap_host_tail_t;

// --- render ----------------------------------------------------------------------------------------

static constexpr char CLAP_EXT_RENDER[] = "clap.render";

// REALTIME is 0, so the zero value is the normal live mode.
typedef int32_t clap_plugin_render_mode;
enum : clap_plugin_render_mode {
    CLAP_RENDER_REALTIME = 0,
    CLAP_RENDER_OFFLINE = 1,
};

typedef struct clap_plugin_render {
    // true means the plug-in must run in real time even when the host renders offline.
    bool (*has_hard_realtime_requirement)(const clap_plugin_t* plugin);     // main thread
    bool (*set)(const clap_plugin_t* plugin, clap_plugin_render_mode mode); // main thread
} clap_plugin_render_t;

// --- GUI -------------------------------------------------------------------------------------------

static constexpr char CLAP_EXT_GUI[] = "clap.gui";
// Passed as api to is_api_supported and create, and stored in clap_window_t.api.
static constexpr char CLAP_WINDOW_API_X11[] = "x11";

// Matches the X11 window id, an unsigned long, so it travels by value rather than as a pointer.
typedef unsigned long clap_xwnd;

// api says which union member is valid; with CLAP_WINDOW_API_X11, read x11.
typedef struct clap_window {
    const char* api;
    union {
        void* cocoa;
        clap_xwnd x11;
        void* win32;
        void* ptr;
    };
} clap_window_t;

// aspect_ratio_width and aspect_ratio_height apply only when preserve_aspect_ratio is true, so 16
// and 9 keep a 16:9 window.
typedef struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

// Every call: main thread.
typedef struct clap_plugin_gui {
    // The usual order is is_api_supported, create, set_scale, get_size, set_parent or
    // set_transient, then show; destroy undoes create.
    bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin_t* plugin);
    bool (*set_scale)(const clap_plugin_t* plugin, double scale);
    bool (*get_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize)(const clap_plugin_t* plugin);
    bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    // Rewrites width and height in place to the nearest size the plug-in accepts, before the host
    // calls set_size.
    bool (*adjust_size)(const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size)(const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    // set_parent embeds into a host window, while set_transient keeps a floating window above the
    // given one.
    bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
    bool (*show)(const clap_plugin_t* plugin);
    bool (*hide)(const clap_plugin_t* plugin);
} clap_plugin_gui_t;

// A call of closed with was_destroyed true means the GUI is gone and has to be created again
// before it can be shown.
typedef struct clap_host_gui {
    void (*resize_hints_changed)(const clap_host_t* host);                            // any thread
    bool (*request_resize)(const clap_host_t* host, uint32_t width, uint32_t height); // any thread
    bool (*request_show)(const clap_host_t* host);                                    // any thread
    bool (*request_hide)(const clap_host_t* host);                                    // any thread
    void (*closed)(const clap_host_t* host, bool was_destroyed);                      // any thread
} clap_host_gui_t;

// --- timer support ---------------------------------------------------------------------------------

static constexpr char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

// timer_id is the value register_timer wrote, so one handler can tell several timers apart.
typedef struct clap_plugin_timer_support {
    void (*on_timer)(const clap_plugin_t* plugin, clap_id timer_id); // main thread
} clap_plugin_timer_support_t;

typedef struct clap_host_timer_support {
    // A periodic timer whose ticks reach the plug-in's on_timer; the host may lengthen a short period
    // (30 Hz should be allowed). True on success. main thread
    bool (*register_timer)(const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
    // Takes the id that register_timer wrote through its timer_id argument.
    bool (*unregister_timer)(const clap_host_t* host, clap_id timer_id); // main thread
} clap_host_timer_support_t;

// --- voice info and thread check (asked of the host) -----------------------------------------------

static constexpr char CLAP_EXT_VOICE_INFO[] = "clap.voice-info";

// Bit 0 of clap_voice_info_t.flags.
enum : uint64_t { CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES = 1 << 0 };

// voice_count is the number of voices in use and voice_capacity the most available, so a capacity
// of 1 means monophonic.
typedef struct clap_voice_info {
    uint32_t voice_count;
    uint32_t voice_capacity;
    uint64_t flags;
} clap_voice_info_t;

typedef struct clap_plugin_voice_info {
    bool (*get)(const clap_plugin_t* plugin, clap_voice_info_t* info); // main thread
} clap_plugin_voice_info_t;

typedef struct clap_host_voice_info {
    void (*changed)(const clap_host_t* host); // main thread
} clap_host_voice_info_t;

static constexpr char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

// Lets the plug-in check at run time that a call arrived on the thread its comment names.
typedef struct clap_host_thread_check {
    bool (*is_main_thread)(const clap_host_t* host);  // any thread
    bool (*is_audio_thread)(const clap_host_t* host); // any thread
} clap_host_thread_check_t;

} // extern "C"

// The 4-byte id and the 256-byte name end at 260. flags is at 260, channel_count at 264, port_type
// is padded to 272 and in_place_pair sits at 280, and tail padding rounds 284 up to 288.
static_assert(sizeof(clap_audio_port_info_t) == 288 && offsetof(clap_audio_port_info_t, name) == 4 &&
              offsetof(clap_audio_port_info_t, flags) == 260 &&
              offsetof(clap_audio_port_info_t, channel_count) == 264 &&
              offsetof(clap_audio_port_info_t, port_type) == 272 &&
              offsetof(clap_audio_port_info_t, in_place_pair) == 280);
static_assert(sizeof(clap_plugin_audio_ports_t) == 16 && sizeof(clap_host_audio_ports_t) == 16);
// name ends at 260 and the two counts sit at 260 and 264. has_main_input at 268 is padded to 272
// for its count, which is padded to 280 for the pointer. The output trio repeats at 288, 292 and
// 296 and ends at 304.
static_assert(sizeof(clap_audio_ports_config_t) == 304 &&
              offsetof(clap_audio_ports_config_t, input_port_count) == 260 &&
              offsetof(clap_audio_ports_config_t, has_main_input) == 268 &&
              offsetof(clap_audio_ports_config_t, main_input_channel_count) == 272 &&
              offsetof(clap_audio_ports_config_t, main_input_port_type) == 280 &&
              offsetof(clap_audio_ports_config_t, has_main_output) == 288 &&
              offsetof(clap_audio_ports_config_t, main_output_channel_count) == 292 &&
              offsetof(clap_audio_ports_config_t, main_output_port_type) == 296);
static_assert(sizeof(clap_plugin_audio_ports_config_t) == 24);
// id and flags fill bytes 0 to 8, cookie is at 8, name spans 16 to 272 and module 272 to 1296. The
// three doubles at 1296, 1304 and 1312 end at 1320.
static_assert(sizeof(clap_param_info_t) == 1320 && offsetof(clap_param_info_t, cookie) == 8 &&
              offsetof(clap_param_info_t, name) == 16 && offsetof(clap_param_info_t, module) == 272 &&
              offsetof(clap_param_info_t, min_value) == 1296 &&
              offsetof(clap_param_info_t, default_value) == 1312);
static_assert(sizeof(clap_plugin_params_t) == 48 && offsetof(clap_plugin_params_t, flush) == 40);
static_assert(sizeof(clap_host_params_t) == 24);
// section_name spans 0 to 256, page_id is at 256, page_name spans 260 to 516 and the eight 4-byte
// ids 516 to 548, with the bool at 548. Alignment 4 rounds 549 up to 552.
static_assert(sizeof(clap_remote_controls_page_t) == 552 &&
              offsetof(clap_remote_controls_page_t, page_id) == 256 &&
              offsetof(clap_remote_controls_page_t, page_name) == 260 &&
              offsetof(clap_remote_controls_page_t, param_ids) == 516 &&
              offsetof(clap_remote_controls_page_t, is_for_preset) == 548);
static_assert(sizeof(clap_plugin_remote_controls_t) == 16);
static_assert(sizeof(clap_plugin_state_t) == 16 && sizeof(clap_host_state_t) == 8);
static_assert(sizeof(clap_plugin_latency_t) == 8 && sizeof(clap_plugin_tail_t) == 8);
static_assert(sizeof(clap_plugin_render_t) == 16);
// The union's largest member is 8 bytes, so it sits at 8 after the api pointer, total 16.
static_assert(sizeof(clap_window_t) == 16 && offsetof(clap_window_t, x11) == 8);
// Three bools at 0, 1 and 2 and one padding byte are followed by two uint32 at 4 and 8, total 12.
static_assert(sizeof(clap_gui_resize_hints_t) == 12 &&
              offsetof(clap_gui_resize_hints_t, aspect_ratio_width) == 4);
// Fifteen 8-byte function pointers: set_size is the tenth at 72, hide the fifteenth at 112, total
// 120.
static_assert(sizeof(clap_plugin_gui_t) == 120 && offsetof(clap_plugin_gui_t, set_size) == 72 &&
              offsetof(clap_plugin_gui_t, hide) == 112);
static_assert(sizeof(clap_host_gui_t) == 40);
static_assert(sizeof(clap_plugin_timer_support_t) == 8 && sizeof(clap_host_timer_support_t) == 16 &&
              offsetof(clap_host_timer_support_t, unregister_timer) == 8);
// Two uint32 fill bytes 0 to 8 and flags sits at 8, total 16.
static_assert(sizeof(clap_voice_info_t) == 16 && offsetof(clap_voice_info_t, flags) == 8);
static_assert(sizeof(clap_host_thread_check_t) == 16);
