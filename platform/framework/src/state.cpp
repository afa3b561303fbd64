/*
 * Saves parameters and extra text fields as one compact JSON document with a version string, a map
 * from parameter id to a typed one-member object, and a map of fields, and restores them from such
 * a document. Restoring parses the whole document first and changes nothing if it fails. It then
 * applies each stored value only to a known parameter whose kind matches the stored type. Ids
 * absent from the document keep their current values, and stored ids with no matching parameter
 * are ignored.
 */
#include "framework/state.h"

#include "framework/log.h"
#include "framework/params.h"

#include <base/json.h>

#include <algorithm>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace framework {

namespace json = base::json;

namespace {

using ParamValue = std::variant<std::int32_t, bool, std::optional<float>, std::string>;

struct Document {
    std::map<std::string, ParamValue> params;
    std::map<std::string, std::string> fields;
};

// {"i32": n}, {"bool": b}, {"f32": x or null} or {"string": s}: exactly one member.
ParamValue read_param_value(const json::Value& v) {
    const json::Object& members = v.as_object("a parameter value");
    // Exactly one member is required, and its key names the type of the value.
    if (members.size() != 1) v.fail("expected one member naming the parameter's type");
    const json::Member& m = members.front();
    if (m.key == "i32") return m.value.as_i32();
    if (m.key == "bool") return m.value.as_bool();
    if (m.key == "f32") return m.value.is_null() ? std::optional<float>{} : m.value.as_f32();
    if (m.key == "string") return m.value.as_string();
    // Any other type key is rejected and fails the whole read.
    m.value.fail("unknown parameter type `" + m.key + "`");
}

Document read_document(const json::Value& v) {
    // The record is limited to these three keys, and each is required below.
    json::Record rec(v, "struct State", {"version", "params", "fields"});
    rec.require("version").as_string(); // read, not used
    Document doc;
    for (const json::Member& m : rec.require("params").as_object("a map of parameters"))
        doc.params.insert_or_assign(m.key, read_param_value(m.value));
    for (const json::Member& m : rec.require("fields").as_object("a map of fields"))
        doc.fields.insert_or_assign(m.key, m.value.as_string());
    return doc;
}

} // namespace

std::string serialize_state(Params& params, std::string_view version) {
    std::vector<ParamEntry> entries = params.param_map();
    // Sorting by id makes the same parameters always produce the same text, whatever order
    // `param_map` returns.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    std::map<std::string, std::string> fields = params.serialize_fields();

    json::Writer w(json::Layout::compact);
    w.begin_object();
    w.key("version").string(version);
    w.key("params").begin_object();
    for (const ParamEntry& e : entries) {
        w.key(e.id).begin_object();
        switch (e.param->kind()) {
        case ParamKind::enumeration:
            // The plain step index is written: an enumeration at 0.5 with 2 steps is written as 1.
            w.key("i32").i64(e.param->plain());
            break;
        case ParamKind::boolean:
            w.key("bool").boolean(e.param->plain() != 0);
            break;
        }
        w.end_object();
    }
    w.end_object();
    w.key("fields").begin_object();
    for (const auto& [key, text] : fields)
        w.key(key).string(text);
    w.end_object();
    w.end_object();
    return std::move(w).finish();
}

bool deserialize_state(Params& params, std::string_view document) {
    // Parsing finishes before any parameter is touched, so a malformed document leaves every
    // parameter unchanged.
    json::Result<Document> read = json::read(document, read_document);
    if (!read) {
        logger("framework")->warn("State not restored: {}", read.error().to_string());
        return false;
    }
    const Document& doc = read.value();
    for (const ParamEntry& e : params.param_map()) {
        auto it = doc.params.find(e.id);
        // Parameters missing from the document keep their current values.
        if (it == doc.params.end()) continue;
        const ParamValue& value = it->second;
        // `normalized_of` clamps a stored index to the parameter's range, so index 7 with 2 steps
        // restores as 1.0.
        if (e.param->kind() == ParamKind::enumeration && std::holds_alternative<std::int32_t>(value))
            e.param->set_normalized(e.param->normalized_of(std::get<std::int32_t>(value)));
        else if (e.param->kind() == ParamKind::boolean && std::holds_alternative<bool>(value))
            e.param->set_normalized(std::get<bool>(value) ? 1.0f : 0.0f);
        else
            logger("framework")->debug("State value of parameter {} has the wrong type; skipped", e.id);
    }
    // Fields are handed on even when the document has none.
    params.deserialize_fields(doc.fields);
    return true;
}

} // namespace framework
