// JSON form of the instance state records (members in declaration order; see json.h for the rules).
#include "tonvik_core/state.h"

namespace tonvik_core::state {

namespace json = base::json;

namespace {

// Indexed by the numeric value of TargetRef::Kind; write picks a name by that value and read turns
// the matched index back into a kind.
constexpr std::string_view target_kinds[] = {"built-in", "user"};

// Position i holds the name of the kind whose value is i, because read_module_kind casts the index
// as_variant returns straight to a kind.
std::array<std::string_view, module_kind_count> kind_name_list() {
    std::array<std::string_view, module_kind_count> names{};
    for (ModuleKind kind : all_module_kinds())
        names[static_cast<std::size_t>(kind)] = name(kind);
    return names;
}

ModuleKind kind_from_key(const json::Value& at, const std::string& key) {
    if (auto kind = module_kind_from_name(key)) return *kind;
    auto names = kind_name_list();
    // Nothing follows this call, so control must leave through it; the valid names are passed for
    // the error message.
    json::fail_unknown_variant(at, key, names);
}

// The keys come out in std::map order, which is ascending kind value and not the layout's order.
// bool values are written as booleans and every other type as an unsigned integer.
template <class V> void write_map(json::Writer& out, const std::map<ModuleKind, V>& map) {
    out.begin_object();
    for (const auto& [kind, value] : map) {
        out.key(name(kind));
        if constexpr (std::is_same_v<V, bool>) {
            out.boolean(value);
        } else {
            out.u64(value);
        }
    }
    out.end_object();
}

// A map keyed by kind names; a key given twice: the later value wins.
template <class V, class ReadValue>
std::map<ModuleKind, V> read_map(const json::Value& value, ReadValue read_value) {
    std::map<ModuleKind, V> map;
    for (const json::Member& m : value.as_object("a map"))
        map[kind_from_key(m.value, m.key)] = read_value(m.value);
    return map;
}

} // namespace

void write(json::Writer& out, ModuleKind kind) {
    // A kind outside the enum is written as an empty string, which module_kind_from_name cannot
    // read back.
    out.string(name(kind));
}

void write(json::Writer& out, const LayoutState& layout) {
    out.begin_object();
    out.key("columns").u64(layout.columns);
    out.key("order").begin_array();
    for (ModuleKind kind : layout.order)
        write(out, kind);
    out.end_array();
    out.key("enabled");
    write_map(out, layout.enabled);
    out.key("heights");
    write_map(out, layout.heights);
    out.key("spans");
    write_map(out, layout.spans);
    out.key("row_height").u64(layout.row_height);
    out.end_object();
}

void write(json::Writer& out, const WaterfallSettings& w) {
    out.begin_object();
    out.key("rotate").f32(w.rotate);
    out.key("angle").f32(w.angle);
    out.key("projector").f32(w.projector);
    out.key("wall").boolean(w.wall);
    out.key("line_only").boolean(w.line_only);
    out.key("linear").boolean(w.linear);
    out.key("frozen").boolean(w.frozen);
    out.key("zoom").f32(w.zoom);
    out.end_object();
}

void write(json::Writer& out, const TargetRef& target) {
    out.begin_object();
    // The modulo keeps the index inside the two-entry table.
    out.key("kind").string(target_kinds[static_cast<std::size_t>(target.kind) % 2]);
    out.key("id").string(target.id);
    out.end_object();
}

void write(json::Writer& out, const InstanceState& s) {
    out.begin_object();
    out.key("v").u64(s.v);
    out.key("layout");
    write(out, s.layout);
    out.key("theme").string(s.theme);
    out.key("accent").optional_string(s.accent);
    out.key("target");
    write(out, s.target);
    // Written as a two-element array, which read_instance_state requires to have exactly two
    // items.
    out.key("editor_size").begin_array().u64(s.editor_size.first).u64(s.editor_size.second).end_array();
    out.key("waterfall");
    write(out, s.waterfall);
    out.key("spectro_fixed_colormap").boolean(s.spectro_fixed_colormap);
    out.key("ui_zoom").f32(s.ui_zoom);
    out.end_object();
}

ModuleKind read_module_kind(const json::Value& value) {
    auto names = kind_name_list();
    if (value.type() == json::Value::Type::string) return static_cast<ModuleKind>(value.as_variant(names));
    // A unit variant may also be written as a one-member map: {"spectrum": null}.
    if (value.type() == json::Value::Type::object) {
        const json::Object& obj = value.as_object("a variant");
        if (obj.size() != 1)
            value.fail("invalid value: a map of " + std::to_string(obj.size()) +
                       " members, expected a map of one member naming a module kind");
        ModuleKind kind = kind_from_key(obj[0].value, obj[0].key);
        // The member's value must be null: {"spectrum": 1} fails even though the key names a kind.
        if (!obj[0].value.is_null()) obj[0].value.fail_type("unit variant");
        return kind;
    }
    // Neither a string nor an object, so the value is rejected; nothing follows this call.
    value.fail_type("enum ModuleKind");
}

LayoutState read_layout_state(const json::Value& value) {
    json::Record rec(value, "struct LayoutState",
                     {"columns", "order", "enabled", "heights", "spans", "row_height"});
    // Members that are absent keep the constructor's defaults; the Record's key list limits which
    // names are accepted.
    LayoutState layout;
    if (auto* v = rec.find("columns")) layout.columns = v->as_u8();
    if (auto* v = rec.find("order")) {
        // A stored order replaces the default completely and is not merged with it, so kinds
        // missing from it stay out of the order.
        layout.order.clear();
        for (const json::Value& item : v->as_array("a sequence"))
            layout.order.push_back(read_module_kind(item));
    }
    if (auto* v = rec.find("enabled"))
        layout.enabled = read_map<bool>(*v, [](const json::Value& x) { return x.as_bool(); });
    if (auto* v = rec.find("heights"))
        layout.heights = read_map<std::uint8_t>(*v, [](const json::Value& x) { return x.as_u8(); });
    if (auto* v = rec.find("spans"))
        layout.spans = read_map<std::uint8_t>(*v, [](const json::Value& x) { return x.as_u8(); });
    if (auto* v = rec.find("row_height")) layout.row_height = v->as_u16();
    return layout;
}

WaterfallSettings read_waterfall_settings(const json::Value& value) {
    json::Record rec(value, "struct WaterfallSettings",
                     {"rotate", "angle", "projector", "wall", "line_only", "linear", "frozen", "zoom"});
    WaterfallSettings w;
    if (auto* v = rec.find("rotate")) w.rotate = v->as_f32();
    if (auto* v = rec.find("angle")) w.angle = v->as_f32();
    if (auto* v = rec.find("projector")) w.projector = v->as_f32();
    if (auto* v = rec.find("wall")) w.wall = v->as_bool();
    if (auto* v = rec.find("line_only")) w.line_only = v->as_bool();
    if (auto* v = rec.find("linear")) w.linear = v->as_bool();
    if (auto* v = rec.find("frozen")) w.frozen = v->as_bool();
    if (auto* v = rec.find("zoom")) w.zoom = v->as_f32();
    return w;
}

TargetRef read_target_ref(const json::Value& value) {
    // Object form with "kind" anywhere among the members, or the array [kind, id].
    json::Record rec(value, "internally tagged enum TargetRef", {"kind", "id"});
    // Both members are required, unlike the optional members of the other records.
    auto kind = static_cast<TargetRef::Kind>(rec.require("kind").as_variant(target_kinds));
    return TargetRef{kind, rec.require("id").as_string()};
}

InstanceState read_instance_state(const json::Value& value) {
    json::Record rec(value, "struct InstanceState",
                     {"v", "layout", "theme", "accent", "target", "editor_size", "waterfall",
                      "spectro_fixed_colormap", "ui_zoom"});
    InstanceState s;
    // v is kept exactly as stored; no upgrade runs in this function.
    if (auto* v = rec.find("v")) s.v = v->as_u32();
    if (auto* v = rec.find("layout")) s.layout = read_layout_state(*v);
    if (auto* v = rec.find("theme")) s.theme = v->as_string();
    if (auto* v = rec.find("accent")) s.accent = v->as_optional_string();
    if (auto* v = rec.find("target")) s.target = read_target_ref(*v);
    if (auto* v = rec.find("editor_size")) {
        const json::Array& size = v->as_array("a tuple of size 2");
        if (size.size() != 2)
            v->fail("invalid length " + std::to_string(size.size()) + ", expected a tuple of size 2");
        // The length check above runs before both items are indexed.
        s.editor_size = {size[0].as_u32(), size[1].as_u32()};
    }
    if (auto* v = rec.find("waterfall")) s.waterfall = read_waterfall_settings(*v);
    if (auto* v = rec.find("spectro_fixed_colormap")) s.spectro_fixed_colormap = v->as_bool();
    if (auto* v = rec.find("ui_zoom")) s.ui_zoom = v->as_f32();
    return s;
}

std::string to_json(const InstanceState& state, json::Layout layout) {
    json::Writer out(layout);
    write(out, state);
    // The writer is moved into finish, so it cannot be used after this line.
    return std::move(out).finish();
}

json::Result<InstanceState> instance_state_from_json(std::string_view text) {
    // read_instance_state receives the parsed root value, and any failure it raises ends up in the
    // returned Result.
    return json::read(text, read_instance_state);
}

} // namespace tonvik_core::state
