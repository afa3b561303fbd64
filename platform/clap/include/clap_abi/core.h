/*
 * Declares, in C layout, the types a CLAP host and plug-in exchange. The library entry point hands
 * out a factory, the factory lists descriptors and creates plug-in instances bound to a host
 * table, and each instance's process call receives a clap_process_t that bundles audio buffers,
 * transport and event queues. Every interface is a struct of function pointers next to an opaque
 * ctx or data pointer. The caller passes the struct back in as the first argument, and the callee
 * recovers its own state from it. The extern "C" block keeps the names unmangled, and the closing
 * static_asserts fail the build if padding or member order drifts from the expected x86-64
 * offsets.
 */
#pragma once
// The CLAP 1.2.2 ABI core, declared by hand: version, entry, factory, descriptor, plug-in, host,
// process with its audio buffers and events, and byte streams. Layouts must match the C ABI exactly
// (x86-64 System V); the static_asserts pin every size and every offset a slip would move.

#include <cstddef>
#include <cstdint>

extern "C" {

// Ids for parameters, ports, timers and pages share this 32-bit type. CLAP_INVALID_ID takes its
// largest value, 4294967295, so a real id must stay below it.
typedef uint32_t clap_id;
static constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;
// Fixed capacities of the char arrays in the info structs. A string written into one must be
// null-terminated within 256 or 1024 bytes, terminator included.
static constexpr uint32_t CLAP_NAME_SIZE = 256;
static constexpr uint32_t CLAP_PATH_SIZE = 1024;

// Three 4-byte fields give 12 bytes with 4-byte alignment. A pointer that follows therefore starts
// at offset 16 after 4 bytes of padding, as the entry, descriptor and host asserts check.
typedef struct clap_version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

// The version this header declares. It goes into the clap_version fields of entry, descriptor and
// host so the other side can run clap_version_is_compatible on it.
static constexpr clap_version_t CLAP_VERSION = {1, 2, 2};

// A host may load a plug-in whose major version is 1 (older minors are compatible).
constexpr bool clap_version_is_compatible(clap_version_t v) {
    // Only the major number is tested: {1,0,0} and {1,2,2} pass, {0,9,0} fails, and minor and
    // revision are ignored.
    return v.major >= 1;
}

// --- entry and factory ---------------------------------------------------------------------------

typedef struct clap_plugin_entry {
    // It sits at offset 0, so the version can be read before any function pointer below is called.
    clap_version_t clap_version;
    bool (*init)(const char* plugin_path);              // main thread, first call after dlopen
    void (*deinit)(void);                               // main thread, last call before dlclose
    // Given CLAP_PLUGIN_FACTORY_ID, the result is cast to clap_plugin_factory_t. The untyped
    // return lets other factory kinds share this one slot.
    const void* (*get_factory)(const char* factory_id); // any thread
} clap_plugin_entry_t;

// Compared as a C string against the factory_id argument of get_factory.
static constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

// These forward declarations let the factory's function pointers name host and plug-in before
// their full definitions below.
struct clap_host;
struct clap_plugin;

typedef struct clap_plugin_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    // A reader walks the array until the null entry, so an empty list is a single null pointer.
    const char* const* features; // null-terminated array
} clap_plugin_descriptor_t;

// A host enumerates indices 0 to get_plugin_count()-1 and passes a descriptor's id string to
// create_plugin. Every call receives the factory itself, so the implementation can reach its own
// data.
typedef struct clap_plugin_factory {
    uint32_t (*get_plugin_count)(const struct clap_plugin_factory* factory);
    const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const struct clap_plugin_factory* factory,
                                                             uint32_t index);
    // The host pointer passed here is the one the plug-in later queries with get_extension. The
    // returned instance still needs its init call before any other call.
    const struct clap_plugin* (*create_plugin)(const struct clap_plugin_factory* factory,
                                               const struct clap_host* host, const char* plugin_id);
} clap_plugin_factory_t;

// --- host ------------------------------------------------------------------------------------------

typedef struct clap_host {
    // As in the entry struct, version sits at 0 and the first pointer lands at 16 after padding.
    clap_version_t clap_version;
    // Opaque to the plug-in. The host uses it to find its own state when one of the callbacks
    // below receives this struct.
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // Looked up with an id string from ext.h. A non-null result is cast to the matching
    // clap_host_* table.
    const void* (*get_extension)(const struct clap_host* host, const char* extension_id);
    // These three only ask for something and the host acts later. request_callback leads to a call
    // of the plug-in's on_main_thread on the main thread.
    void (*request_restart)(const struct clap_host* host);
    void (*request_process)(const struct clap_host* host);
    void (*request_callback)(const struct clap_host* host);
} clap_host_t;

// --- events ----------------------------------------------------------------------------------------

typedef struct clap_event_header {
    uint32_t size; // whole event, header included
    // 0 is the block's first frame and frames_count-1 its last.
    uint32_t time; // sample offset within the block
    // space_id and type together pick the struct to cast to. The type values below are only
    // meaningful when space_id equals CLAP_CORE_EVENT_SPACE_ID.
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
} clap_event_header_t;

static constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

enum clap_event_flags : uint32_t {
    CLAP_EVENT_IS_LIVE = 1 << 0,
    CLAP_EVENT_DONT_RECORD = 1 << 1,
};

// Values of header.type in the core space. GESTURE_BEGIN and GESTURE_END share
// clap_event_param_gesture_t.
enum : uint16_t {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// Sets a parameter to an absolute value. param_id picks the parameter, and cookie, when non-null,
// is the pointer the plug-in put in clap_param_info_t.cookie, which spares it an id lookup.
typedef struct clap_event_param_value {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id; // -1 for wildcards
    // port_index, channel and key follow the same -1 wildcard rule. With all four at -1, the event
    // targets the parameter as a whole.
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
} clap_event_param_value_t;

// Addressed like a value event, but amount is an offset added on top of the current value rather
// than a replacement.
typedef struct clap_event_param_mod {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double amount;
} clap_event_param_mod_t;

// At 20 bytes, header.size for this event is 20.
typedef struct clap_event_param_gesture {
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;

// 1.5 beats is stored as 1.5 × 2^31 = 3221225472. Converting back divides by CLAP_BEATTIME_FACTOR,
// and seconds work the same way.
typedef int64_t clap_beattime; // fixed point, CLAP_BEATTIME_FACTOR per beat
typedef int64_t clap_sectime;  // fixed point, CLAP_SECTIME_FACTOR per second
static constexpr int64_t CLAP_BEATTIME_FACTOR = int64_t{1} << 31;
static constexpr int64_t CLAP_SECTIME_FACTOR = int64_t{1} << 31;

// Each HAS_ flag says whether the matching fields below hold data. For example, song_pos_seconds
// means something only when HAS_SECONDS_TIMELINE is set.
enum clap_transport_flags : uint32_t {
    CLAP_TRANSPORT_HAS_TEMPO = 1 << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1 << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1 << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1 << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1 << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1 << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1 << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1 << 7,
};

typedef struct clap_event_transport {
    clap_event_header_t header;
    // Holds clap_transport_flags bits, separate from header.flags, which carries clap_event_flags.
    uint32_t flags;
    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;
    double tempo;     // beats per minute
    // The tempo at frame n of the block is tempo + tempo_inc × n.
    double tempo_inc; // per sample
    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;
    // The beat position where the current bar began, in beattime units, while bar_number counts
    // bars.
    clap_beattime bar_start;
    int32_t bar_number;
    // 6/8 time is tsig_num 6 and tsig_denom 8.
    uint16_t tsig_num;
    uint16_t tsig_denom;
} clap_event_transport_t;

// Read by index from 0 to size()-1. ctx belongs to whoever built the list, and get returns a
// header that the reader casts after checking space_id and type.
typedef struct clap_input_events {
    void* ctx;
    uint32_t (*size)(const struct clap_input_events* list);
    const clap_event_header_t* (*get)(const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;

typedef struct clap_output_events {
    void* ctx;
    // Returns false when the event was not queued, so the caller must cope with a refused push.
    bool (*try_push)(const struct clap_output_events* list, const clap_event_header_t* event);
} clap_output_events_t;

// --- process ---------------------------------------------------------------------------------------

typedef struct clap_audio_buffer {
    // Each is an array of channel_count channel pointers, one array per sample width, and each
    // channel holds frames_count samples. Which one is filled follows the port's 64-bit flags in
    // ext.h.
    float** data32;
    double** data64;
    uint32_t channel_count;
    // In samples.
    uint32_t latency;
    // Bit n set marks channel n as holding one repeated value for the whole block. With 64 bits,
    // channels past 63 cannot be marked.
    uint64_t constant_mask;
} clap_audio_buffer_t;

// CLAP_PROCESS_ERROR is 0, so a zero-initialised status reads as failure.
typedef int32_t clap_process_status;
enum : clap_process_status {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    // CONTINUE_IF_NOT_QUIET and TAIL let the host stop calling once output is silent or the tail
    // from clap_plugin_tail_t has run out. SLEEP asks for no calls until new events arrive.
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

typedef struct clap_process {
    int64_t steady_time;
    // Bounds every loop over channel samples and every event time. activate fixed it between
    // min_frames_count and max_frames_count.
    uint32_t frames_count;
    const clap_event_transport_t* transport; // null when the host has none (e.g. offline rendering)
    // Arrays of audio_inputs_count and audio_outputs_count buffers, indexed in the order the
    // audio-ports extension reports the ports. Inputs are const and outputs are written.
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
} clap_process_t;

// --- plug-in ---------------------------------------------------------------------------------------

typedef struct clap_plugin {
    // desc is the descriptor this instance came from. plugin_data is the plug-in's own state,
    // recovered inside each callback from the plugin argument.
    const clap_plugin_descriptor_t* desc;
    void* plugin_data;
    bool (*init)(const struct clap_plugin* plugin);    // main thread
    void (*destroy)(const struct clap_plugin* plugin); // main thread
    // Called with the sample rate and block-size bounds before start_processing. Buffers sized for
    // max_frames_count here cover every later process call.
    bool (*activate)(const struct clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                     uint32_t max_frames_count);                // main thread
    void (*deactivate)(const struct clap_plugin* plugin);       // main thread
    // start_processing and stop_processing bracket a run of process calls on the audio thread, and
    // reset clears state without deactivating.
    bool (*start_processing)(const struct clap_plugin* plugin); // audio thread
    void (*stop_processing)(const struct clap_plugin* plugin);  // audio thread
    void (*reset)(const struct clap_plugin* plugin);            // audio thread
    // Must return one of the status values above, and ERROR tells the host the block failed.
    clap_process_status (*process)(const struct clap_plugin* plugin, const clap_process_t* process); // audio
    // Returns the table for an ext.h id such as CLAP_EXT_PARAMS, which the host casts to the
    // matching type.
    const void* (*get_extension)(const struct clap_plugin* plugin, const char* id); // any thread
    // Runs after the plug-in called request_callback on its host table.
    void (*on_main_thread)(const struct clap_plugin* plugin);                       // main thread
} clap_plugin_t;

// --- streams ---------------------------------------------------------------------------------------

typedef struct clap_istream {
    // ctx is the host's stream state. read may return fewer bytes than size, so a loader loops
    // until it has what it needs and stops on 0 or -1.
    void* ctx;
    // Returns the bytes read, 0 at the end of the stream, -1 on error.
    int64_t (*read)(const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

typedef struct clap_ostream {
    // A count below size is a partial write, so a saver loops over the remainder and treats -1 as
    // failure.
    void* ctx;
    // Returns the bytes written, -1 on error.
    int64_t (*write)(const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;

} // extern "C"

// Sizes and offsets of the x86-64 ABI.
static_assert(sizeof(clap_version_t) == 12);
// The 12-byte version is padded to 16, then three 8-byte pointers at 16, 24 and 32 end at 40.
static_assert(sizeof(clap_plugin_entry_t) == 40 && offsetof(clap_plugin_entry_t, init) == 16 &&
              offsetof(clap_plugin_entry_t, get_factory) == 32);
// Nine pointers run from 16 in 8-byte steps: id at 16, support_url at 56, features at 80, total
// 88.
static_assert(sizeof(clap_plugin_descriptor_t) == 88 && offsetof(clap_plugin_descriptor_t, id) == 16 &&
              offsetof(clap_plugin_descriptor_t, support_url) == 56 &&
              offsetof(clap_plugin_descriptor_t, features) == 80);
static_assert(sizeof(clap_plugin_factory_t) == 24 && offsetof(clap_plugin_factory_t, create_plugin) == 16);
// host_data sits at 16, four strings follow at 24 to 48, get_extension is at 56, and three request
// callbacks run up to 80, total 88.
static_assert(sizeof(clap_host_t) == 88 && offsetof(clap_host_t, host_data) == 16 &&
              offsetof(clap_host_t, get_extension) == 56 && offsetof(clap_host_t, request_callback) == 80);
// 4 + 4 + 2 + 2 + 4 bytes with no padding give 16.
static_assert(sizeof(clap_event_header_t) == 16 && offsetof(clap_event_header_t, space_id) == 8 &&
              offsetof(clap_event_header_t, type) == 10 && offsetof(clap_event_header_t, flags) == 12);
// param_id ends at 20 and cookie needs 8-byte alignment, so it starts at 24. note_id is at 32 and
// the three int16 at 36, 38 and 40. value is padded to 48 and ends at 56.
static_assert(sizeof(clap_event_param_value_t) == 56 && offsetof(clap_event_param_value_t, param_id) == 16 &&
              offsetof(clap_event_param_value_t, cookie) == 24 &&
              offsetof(clap_event_param_value_t, note_id) == 32 &&
              offsetof(clap_event_param_value_t, key) == 40 &&
              offsetof(clap_event_param_value_t, value) == 48);
static_assert(sizeof(clap_event_param_mod_t) == 56 && offsetof(clap_event_param_mod_t, amount) == 48);
// The struct aligns to 4, so the 16-byte header plus a 4-byte param_id gives exactly 20 with no
// tail padding.
static_assert(sizeof(clap_event_param_gesture_t) == 20 &&
              offsetof(clap_event_param_gesture_t, param_id) == 16);
// flags sits at 16, then padding runs to 24. Eight 8-byte fields from 24 reach bar_start at 88,
// bar_number is at 96, and the two uint16 at 100 and 102 end at 104.
static_assert(sizeof(clap_event_transport_t) == 104 && offsetof(clap_event_transport_t, flags) == 16 &&
              offsetof(clap_event_transport_t, song_pos_beats) == 24 &&
              offsetof(clap_event_transport_t, song_pos_seconds) == 32 &&
              offsetof(clap_event_transport_t, tempo) == 40 &&
              offsetof(clap_event_transport_t, bar_start) == 88 &&
              offsetof(clap_event_transport_t, bar_number) == 96 &&
              offsetof(clap_event_transport_t, tsig_num) == 100 &&
              offsetof(clap_event_transport_t, tsig_denom) == 102);
static_assert(sizeof(clap_input_events_t) == 24 && sizeof(clap_output_events_t) == 16);
static_assert(sizeof(clap_audio_buffer_t) == 32 && offsetof(clap_audio_buffer_t, channel_count) == 16 &&
              offsetof(clap_audio_buffer_t, constant_mask) == 24);
// frames_count at 8 is padded to 16 for transport. Three pointers sit at 16, 24 and 32, the two
// counts share the slot at 40 and 44, and the event pointers are at 48 and 56.
static_assert(sizeof(clap_process_t) == 64 && offsetof(clap_process_t, frames_count) == 8 &&
              offsetof(clap_process_t, transport) == 16 &&
              offsetof(clap_process_t, audio_inputs_count) == 40 &&
              offsetof(clap_process_t, audio_outputs_count) == 44 &&
              offsetof(clap_process_t, in_events) == 48 && offsetof(clap_process_t, out_events) == 56);
// Two data pointers come before ten function pointers: init at 16, process at 72, get_extension at
// 80, on_main_thread at 88, total 96.
static_assert(sizeof(clap_plugin_t) == 96 && offsetof(clap_plugin_t, init) == 16 &&
              offsetof(clap_plugin_t, process) == 72 && offsetof(clap_plugin_t, get_extension) == 80 &&
              offsetof(clap_plugin_t, on_main_thread) == 88);
static_assert(sizeof(clap_istream_t) == 16 && sizeof(clap_ostream_t) == 16);
