/*
 * Reads and writes the target documents with base::json. Each reader hands json::read a lambda
 * that walks the parsed value through a Record built with its struct's keys. read_presets and
 * read_target turn each array item into a ReferenceTarget, and any failed value ends the whole
 * read with the reader's error. write_target_file emits the same eleven keys in the same order
 * through a pretty Writer.
 */
#include "tonvik_targets/model.h"

#include <array>

namespace tonvik_targets::model {

namespace json = base::json;

namespace {

// Order matters: read_mode takes index 0 as Ceiling and any other index as Center.
constexpr std::array<std::string_view, 2> mode_kinds = {"ceiling", "center"};

std::optional<float> optional_f32(const json::Value* v) {
    // A missing key and an explicit null both give no value.
    if (!v || v->is_null()) return std::nullopt;
    return v->as_f32();
}

std::optional<std::pair<float, float>> optional_range(const json::Value* v) {
    if (!v || v->is_null()) return std::nullopt;
    const auto& items = v->as_array("a tuple of size 2");
    // An array of any other length fails, and the message names the length found, such as 3.
    if (items.size() != 2)
        v->fail("invalid length " + std::to_string(items.size()) + ", expected a tuple of size 2");
    return std::pair{items[0].as_f32(), items[1].as_f32()};
}

// Tagged by its member "kind", which may stand anywhere in the object (or first, in the positional form).
LoudnessMode read_mode(const json::Value& v) {
    const json::Value* kind = nullptr;
    if (v.type() == json::Value::Type::object) {
        for (const auto& m : v.as_object("internally tagged enum LoudnessMode")) {
            if (m.key != "kind") continue;
            // A second "kind" member fails instead of one silently winning.
            if (kind) m.value.fail("duplicate field `kind`");
            kind = &m.value;
        }
    } else if (v.type() == json::Value::Type::array) {
        const auto& items = v.as_array("internally tagged enum LoudnessMode");
        // In the array form the tag is the first item. An empty array leaves kind null, which
        // fails below.
        if (!items.empty()) kind = &items.front();
    } else {
        v.fail_type("internally tagged enum LoudnessMode");
    }
    if (!kind) v.fail("missing field `kind`");

    // Center is read again as a record so that tolerance_lu is required; {"kind": "center"} alone
    // fails.
    if (kind->as_variant(mode_kinds) == 0) return Ceiling{}; // every other member is ignored
    json::Record rec(v, "struct variant LoudnessMode::Center", {"kind", "tolerance_lu"});
    return Center{rec.require("tolerance_lu").as_f32()};
}

ReferenceTarget read_target(const json::Value& v) {
    json::Record rec(v, "struct ReferenceTarget",
                     {"id", "name", "lufs", "mode", "true_peak_max_dbtp", "lra_range_lu",
                      "short_term_max_lufs", "notes", "source", "retrieved", "builtin"});
    ReferenceTarget t;
    t.id = rec.require("id").as_string();
    t.name = rec.require("name").as_string();
    t.lufs = optional_f32(rec.find("lufs"));
    // Without a "mode" key, the target keeps the variant's default alternative, Ceiling.
    if (const auto* mode = rec.find("mode")) t.mode = read_mode(*mode);
    t.true_peak_max_dbtp = optional_f32(rec.find("true_peak_max_dbtp"));
    t.lra_range_lu = optional_range(rec.find("lra_range_lu"));
    t.short_term_max_lufs = optional_f32(rec.find("short_term_max_lufs"));
    // Only id and name are required; absent text fields stay empty and builtin stays false.
    if (const auto* notes = rec.find("notes")) t.notes = notes->as_string();
    if (const auto* source = rec.find("source")) t.source = source->as_string();
    if (const auto* retrieved = rec.find("retrieved")) t.retrieved = retrieved->as_string();
    if (const auto* builtin = rec.find("builtin")) t.builtin = builtin->as_bool();
    return t;
}

std::vector<ReferenceTarget> read_presets(const json::Value& v) {
    std::vector<ReferenceTarget> presets;
    // Targets keep the document's order.
    for (const auto& item : v.as_array("a sequence"))
        presets.push_back(read_target(item));
    return presets;
}

void write_optional(json::Writer& w, std::string_view key, const std::optional<float>& v) {
    w.key(key);
    if (v)
        w.f32(*v);
    else
        w.null();
}

void write_target(json::Writer& w, const ReferenceTarget& t) {
    w.begin_object();
    w.key("id").string(t.id);
    w.key("name").string(t.name);
    write_optional(w, "lufs", t.lufs);
    w.key("mode").begin_object();
    // mode is always written as an object with "kind" first, even when it was read in the array
    // form.
    if (const auto* center = std::get_if<Center>(&t.mode))
        w.key("kind").string("center").key("tolerance_lu").f32(center->tolerance_lu);
    else
        w.key("kind").string("ceiling");
    w.end_object();
    write_optional(w, "true_peak_max_dbtp", t.true_peak_max_dbtp);
    // A range is written as a two-item array, the form optional_range reads back.
    w.key("lra_range_lu");
    if (t.lra_range_lu)
        w.begin_array().f32(t.lra_range_lu->first).f32(t.lra_range_lu->second).end_array();
    else
        w.null();
    write_optional(w, "short_term_max_lufs", t.short_term_max_lufs);
    w.key("notes").string(t.notes);
    w.key("source").string(t.source);
    w.key("retrieved").string(t.retrieved);
    w.key("builtin").boolean(t.builtin);
    w.end_object();
}

} // namespace

json::Result<TargetFile> read_target_file(std::string_view text) {
    return json::read(text, [](const json::Value& v) {
        json::Record rec(v, "struct TargetFile", {"version", "presets"});
        TargetFile file;
        file.version = rec.require("version").as_u32();
        file.presets = read_presets(rec.require("presets"));
        return file;
    });
}

json::Result<BuiltinFile> read_builtin_file(std::string_view text) {
    return json::read(text, [](const json::Value& v) {
        json::Record rec(v, "struct BuiltinFile", {"presets"});
        return BuiltinFile{read_presets(rec.require("presets"))};
    });
}

std::string write_target_file(const TargetFile& file) {
    json::Writer w(json::Layout::pretty);
    w.begin_object();
    w.key("version").u64(1);
    w.key("presets").begin_array();
    for (const auto& target : file.presets)
        write_target(w, target);
    w.end_array();
    w.end_object();
    return std::move(w).finish();
}

} // namespace tonvik_targets::model
