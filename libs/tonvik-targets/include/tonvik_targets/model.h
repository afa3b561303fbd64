// Reference targets: the record, its loudness rule, the two documents that hold targets, and their JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.h"

namespace tonvik_targets::model {

// The integrated loudness must not exceed `lufs`.
struct Ceiling {
    bool operator==(const Ceiling&) const = default;
};

// The integrated loudness must lie within `lufs` ± `tolerance_lu`.
struct Center {
    float tolerance_lu = 0.0f; // LU

    bool operator==(const Center&) const = default;
};

// How a target's loudness is judged; the default is Ceiling.
using LoudnessMode = std::variant<Ceiling, Center>;

// One named set of delivery limits. Fields in the order of the JSON keys.
struct ReferenceTarget {
    std::string id;                          // kebab-case; selects the target in the instance state
    std::string name;                        // display name
    std::optional<float> lufs;               // LUFS; none: the target judges peaks only
    LoudnessMode mode;                       // how `lufs` is judged
    std::optional<float> true_peak_max_dbtp; // dBTP ceiling
    std::optional<std::pair<float, float>> lra_range_lu; // LU (lo, hi), both inclusive
    std::optional<float> short_term_max_lufs;            // LUFS ceiling of the short-term loudness
    std::string notes;                                   // free text shown with the target
    std::string source;    // where the numbers come from ("user" for the editor's)
    std::string retrieved; // year and month the source was consulted ("2026-07")
    bool builtin = false;  // true exactly for the compiled-in targets

    bool operator==(const ReferenceTarget&) const = default;
};

// The document of targets.json.
struct TargetFile {
    std::uint32_t version = 1; // always written as 1; any value is accepted on reading
    std::vector<ReferenceTarget> presets;

    bool operator==(const TargetFile&) const = default;
};

// The compiled-in document; only its presets are read.
struct BuiltinFile {
    std::vector<ReferenceTarget> presets;

    bool operator==(const BuiltinFile&) const = default;
};

// Readers of a whole text: all or nothing, with the JSON reader's error when any record does not fit.
// Writer of targets.json: pretty, every target with all eleven keys; it cannot fail. Any thread.
base::json::Result<TargetFile> read_target_file(std::string_view text);
base::json::Result<BuiltinFile> read_builtin_file(std::string_view text);
std::string write_target_file(const TargetFile& file);

// The compiled-in document text (builtin_targets.json).
std::string_view builtin_targets_json();

} // namespace tonvik_targets::model
