/*
 * Writes an editor state's size as compact JSON of the form {"size":[width,height]} and reads that
 * form back, changing the state only when the whole text parses.
 */
#include "framework/editor_state.h"

#include <base/json.h>

namespace framework {

namespace json = base::json;

std::string editor_state_json(const EditorState& state) {
    auto [width, height] = state.size();
    json::Writer w(json::Layout::compact);
    w.begin_object().key("size").begin_array().u64(width).u64(height).end_array().end_object();
    return std::move(w).finish();
}

bool restore_editor_state_json(EditorState& state, std::string_view text) {
    auto read = json::read(text, [](const json::Value& v) {
        json::Record rec(v, "struct EditorState", {"size"});
        const json::Value& size = rec.require("size");
        const json::Array& pair = size.as_array("a tuple of size 2");
        // A size array of, say, three numbers is rejected here rather than having its extra
        // entries silently dropped.
        if (pair.size() != 2)
            size.fail("invalid length " + std::to_string(pair.size()) + ", expected a tuple of size 2");
        return LogicalSize{pair[0].as_u32(), pair[1].as_u32()};
    });
    if (!read) return false;
    state.set_size(read.value());
    return true;
}

} // namespace framework
