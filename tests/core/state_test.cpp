/*
 * Checks the InstanceState model and its JSON form. Defaults and equality are tested on the model
 * directly, and upgrade() is traced on hand-built v0, v1 and v3 states. The writer's pretty and
 * compact texts are pinned byte for byte against default_pretty and default_compact, and both the
 * default state and edited_state() must read back equal in either layout. The reader then runs
 * over two tables: documents it must accept, each stated as edits to the default state, and
 * documents it must refuse, from malformed text through out-of-range integers, unknown kinds and
 * wrong types.
 */
#include "tonvik_core/state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace json = base::json;
using namespace tonvik_core::state;

namespace {

// The default state as written to defaults.json.
constexpr std::string_view default_pretty = R"({
  "v": 2,
  "layout": {
    "columns": 8,
    "order": [
      "spectrum",
      "spectrum-bars",
      "spectrogram",
      "goniometer",
      "waveform",
      "waterfall",
      "loudness",
      "levels",
      "overview",
      "processing-advisor",
      "scope",
      "correlation",
      "meter",
      "bit-monitor",
      "track-info"
    ],
    "enabled": {},
    "heights": {
      "spectrum": 4,
      "spectrum-bars": 2,
      "spectrogram": 2,
      "waterfall": 3,
      "waveform": 2,
      "loudness": 3,
      "levels": 3,
      "goniometer": 2,
      "correlation": 2,
      "scope": 2,
      "bit-monitor": 2,
      "track-info": 2,
      "meter": 2,
      "processing-advisor": 2,
      "overview": 2
    },
    "spans": {
      "spectrum": 3,
      "spectrum-bars": 2,
      "spectrogram": 3,
      "waterfall": 4,
      "waveform": 3,
      "loudness": 2,
      "levels": 2,
      "goniometer": 2,
      "correlation": 2,
      "scope": 2,
      "bit-monitor": 3,
      "track-info": 4,
      "meter": 1,
      "processing-advisor": 2,
      "overview": 2
    },
    "row_height": 104
  },
  "theme": "aurora",
  "accent": null,
  "target": {
    "kind": "built-in",
    "id": "spotify"
  },
  "editor_size": [
    1100,
    760
  ],
  "waterfall": {
    "rotate": 0.0,
    "angle": 0.5,
    "projector": 0.5,
    "wall": false,
    "line_only": false,
    "linear": false,
    "frozen": false,
    "zoom": 2.4
  },
  "spectro_fixed_colormap": false,
  "ui_zoom": 1.0
})";

// The default state as written to the persisted field "instance".
constexpr std::string_view default_compact =
    R"({"v":2,"layout":{"columns":8,"order":["spectrum","spectrum-bars","spectrogram","goniometer","wav)"
    R"(eform","waterfall","loudness","levels","overview","processing-advisor","scope","correlation","me)"
    R"(ter","bit-monitor","track-info"],"enabled":{},"heights":{"spectrum":4,"spectrum-bars":2,"spectro)"
    R"(gram":2,"waterfall":3,"waveform":2,"loudness":3,"levels":3,"goniometer":2,"correlation":2,"scope)"
    R"(":2,"bit-monitor":2,"track-info":2,"meter":2,"processing-advisor":2,"overview":2},"spans":{"spec)"
    R"(trum":3,"spectrum-bars":2,"spectrogram":3,"waterfall":4,"waveform":3,"loudness":2,"levels":2,"go)"
    R"(niometer":2,"correlation":2,"scope":2,"bit-monitor":3,"track-info":4,"meter":1,"processing-advis)"
    R"(or":2,"overview":2},"row_height":104},"theme":"aurora","accent":null,"target":{"kind":"built-in")"
    R"(,"id":"spotify"},"editor_size":[1100,760],"waterfall":{"rotate":0.0,"angle":0.5,"projector":0.5,)"
    R"("wall":false,"line_only":false,"linear":false,"frozen":false,"zoom":2.4},"spectro_fixed_colormap)"
    R"(":false,"ui_zoom":1.0})";

// A state with every field away from its default.
InstanceState edited_state() {
    // The values sit at edges the writer and reader must carry unchanged: an old version, a
    // duplicate in order, heights and spans at 0 and 255, row_height at 65535, and editor_size at
    // both ends of the uint32 range.
    InstanceState s;
    // v = 1 is an old version; the round-trip test expects it back as 1, so neither writing nor
    // reading calls upgrade.
    s.v = 1;
    s.layout.columns = 5;
    // order is a list, not a set, so the repeated meter must survive writing and reading.
    s.layout.order = {ModuleKind::meter, ModuleKind::spectrum, ModuleKind::meter};
    s.layout.enabled = {{ModuleKind::overview, false}, {ModuleKind::spectrum, true}};
    s.layout.heights = {{ModuleKind::waterfall, 0}};
    // 255 is the largest value the reader takes for these byte-sized entries; a height of 256 is
    // refused in ReaderRefusesTheseDocuments.
    s.layout.spans = {{ModuleKind::track_info, 255}, {ModuleKind::spectrum_bars, 8}};
    s.layout.row_height = 65535;
    // The quote, backslash and non-ASCII note force the writer to escape and encode the string;
    // the trailing newline in accent below does the same for a control character.
    s.theme = "ember \"night\" \\ ♫";
    s.accent = "#ff8800\n";
    s.target = TargetRef::user("my-master");
    // 4294967295 is the largest uint32 and 0 the smallest; the reader accepts both and refuses -1.
    s.editor_size = {4294967295u, 0};
    // Fields in order: rotate, angle, projector, wall, line_only, linear, frozen, zoom. The values
    // 1/3 and 1e-7 need the writer's number text to read back to the same float.
    s.waterfall = {-0.25f, 1.0f / 3.0f, 0.0f, true, true, true, true, 1e-7f};
    s.spectro_fixed_colormap = true;
    s.ui_zoom = 1.3f;
    return s;
}

// Turns the reader's Result into an optional so the tests can use ASSERT_TRUE and ->; the error is
// discarded.
std::optional<InstanceState> read(std::string_view text) {
    auto r = instance_state_from_json(text);
    return r ? std::optional(r.value()) : std::nullopt;
}

} // namespace

TEST(StateModel, Defaults) {
    InstanceState s;
    EXPECT_EQ(s.v, 2u);
    EXPECT_EQ(s.theme, "aurora");
    EXPECT_EQ(s.accent, std::nullopt);
    EXPECT_EQ(s.target, TargetRef::built_in("spotify"));
    EXPECT_EQ(s.editor_size, std::make_pair(1100u, 760u));
    EXPECT_EQ(s.waterfall, (WaterfallSettings{0.0f, 0.5f, 0.5f, false, false, false, false, 2.4f}));
    EXPECT_FALSE(s.spectro_fixed_colormap);
    EXPECT_EQ(s.ui_zoom, 1.0f);

    const LayoutState& layout = s.layout;
    EXPECT_EQ(layout.columns, 8);
    EXPECT_EQ(layout.row_height, 104);
    const std::vector<std::string_view> order = {
        "spectrum",  "spectrum-bars", "spectrogram", "goniometer",  "waveform",
        "waterfall", "loudness",      "levels",      "overview",    "processing-advisor",
        "scope",     "correlation",   "meter",       "bit-monitor", "track-info"};
    std::vector<std::string_view> names;
    for (ModuleKind kind : layout.order)
        names.push_back(name(kind));
    EXPECT_EQ(names, order);
    EXPECT_TRUE(layout.enabled.empty());
    ASSERT_EQ(layout.heights.size(), 15u);
    ASSERT_EQ(layout.spans.size(), 15u);
    // heights is a map ordered by ModuleKind, so spectrum comes first and overview last, even
    // though track-info ends the default order list.
    EXPECT_EQ(layout.heights.begin()->first, ModuleKind::spectrum);
    EXPECT_EQ(layout.heights.rbegin()->first, ModuleKind::overview);
    EXPECT_EQ(layout.heights.at(ModuleKind::spectrum), 4);
    EXPECT_EQ(layout.spans.at(ModuleKind::meter), 1);
    EXPECT_EQ(layout.spans.at(ModuleKind::track_info), 4);

    // compact() must give every one of the 15 kinds a height and a span of 1.
    LayoutState compact = LayoutState::compact();
    ASSERT_EQ(compact.heights.size(), 15u);
    ASSERT_EQ(compact.spans.size(), 15u);
    for (ModuleKind kind : all_module_kinds()) {
        EXPECT_EQ(compact.heights.at(kind), 1);
        EXPECT_EQ(compact.spans.at(kind), 1);
    }
    // Putting the default heights and spans onto compact must give the default layout, which shows
    // compact differs from it only in those two maps.
    LayoutState rest = compact;
    rest.heights = layout.heights;
    rest.spans = layout.spans;
    EXPECT_EQ(rest, layout); // columns, order, enabled and row height are the defaults

    // Every kind's name maps back to that kind; the lookup is case-sensitive, so "Spectrum" finds
    // nothing.
    for (ModuleKind kind : all_module_kinds())
        EXPECT_EQ(module_kind_from_name(name(kind)), kind);
    EXPECT_EQ(module_kind_from_name("Spectrum"), std::nullopt);
}

TEST(StateModel, EqualityComparesEveryField) {
    const InstanceState base = edited_state();
    // Each edit changes one field of the edited state. Every changed copy must compare unequal, so
    // operator== cannot skip any field edited here.
    const std::function<void(InstanceState&)> edits[] = {
        [](InstanceState& s) { s.v = 2; },
        [](InstanceState& s) { s.layout.order.pop_back(); },
        [](InstanceState& s) { s.layout.enabled.clear(); },
        [](InstanceState& s) { s.layout.heights[ModuleKind::waterfall] = 1; },
        [](InstanceState& s) { s.theme += " "; },
        [](InstanceState& s) { s.accent.reset(); },
        [](InstanceState& s) { s.target.kind = TargetRef::Kind::built_in; },
        [](InstanceState& s) { s.target.id = "my-master2"; },
        [](InstanceState& s) { s.editor_size.second = 1; },
        [](InstanceState& s) { s.waterfall.frozen = false; },
        [](InstanceState& s) { s.waterfall.zoom = 2e-7f; },
        [](InstanceState& s) { s.spectro_fixed_colormap = false; },
        [](InstanceState& s) { s.ui_zoom = 1.4f; },
    };
    // Two calls build equal states. This keeps the loop below from passing only because == never
    // holds.
    EXPECT_EQ(base, edited_state());
    for (const auto& edit : edits) {
        InstanceState changed = base;
        edit(changed);
        EXPECT_NE(changed, base);
    }
}

TEST(StateModel, VersionUpgrade) {
    InstanceState s;
    s.v = 1;
    // Worked values from the expected map below: a v1 height of 0 becomes 1, 1 becomes 2, 2
    // becomes 4, 3 becomes 5, and 255 becomes 5.
    s.layout.heights = {{ModuleKind::spectrum, 2},
                        {ModuleKind::waterfall, 3},
                        {ModuleKind::meter, 0},
                        {ModuleKind::scope, 1},
                        {ModuleKind::levels, 255}};
    // The spans are copied so the test can check that upgrade leaves them untouched.
    const auto spans = s.layout.spans;
    s.upgrade();
    EXPECT_EQ(s.v, 2u);
    const std::map<ModuleKind, std::uint8_t> expected = {{ModuleKind::spectrum, 4},
                                                         {ModuleKind::waterfall, 5},
                                                         {ModuleKind::meter, 1},
                                                         {ModuleKind::scope, 2},
                                                         {ModuleKind::levels, 5}};
    EXPECT_EQ(s.layout.heights, expected);
    EXPECT_EQ(s.layout.spans, spans);
    // v is now 2, so a second call must change nothing.
    s.upgrade(); // once only
    EXPECT_EQ(s.layout.heights, expected);

    // Versions 0 and 1 both count as old: the default spectrum height of 4 becomes 5 after the
    // upgrade.
    for (std::uint32_t v : {0u, 1u}) {
        InstanceState old;
        old.v = v;
        old.upgrade();
        EXPECT_EQ(old.v, 2u);
        EXPECT_EQ(old.layout.heights.at(ModuleKind::spectrum), 5);
    }
    // A version above 2 is left entirely alone; the whole state is compared against a copy taken
    // before the call.
    InstanceState newer;
    newer.v = 3;
    newer.layout.heights[ModuleKind::spectrum] = 1;
    InstanceState before = newer;
    newer.upgrade();
    EXPECT_EQ(newer, before);

    // Without "v" a document is current and never upgraded.
    auto read_back = read(R"({"layout": {"heights": {"spectrum": 1}}})");
    ASSERT_TRUE(read_back);
    // The reader gives v its default of 2, so upgrade does nothing and the spectrum height stays
    // 1.
    read_back->upgrade();
    EXPECT_EQ(read_back->layout.heights.at(ModuleKind::spectrum), 1);
}

TEST(StateJson, DefaultDocumentsExactly) {
    // Comparing the whole text fixes member order, indentation, float spelling such as 0.0 and
    // 2.4, and null for the absent accent.
    EXPECT_EQ(to_json(InstanceState(), json::Layout::pretty), default_pretty);
    EXPECT_EQ(to_json(InstanceState(), json::Layout::compact), default_compact);
}

TEST(StateJson, WrittenStatesReadBackEqual) {
    // Both the default and the edited state must come back equal from both layouts; the text is
    // printed on failure.
    for (const InstanceState& s : {InstanceState(), edited_state()}) {
        for (json::Layout layout : {json::Layout::pretty, json::Layout::compact}) {
            std::string text = to_json(s, layout);
            auto back = read(text);
            ASSERT_TRUE(back) << text;
            EXPECT_EQ(*back, s) << text;
        }
    }
    // Only the compact text is free of whitespace outside strings.
    std::string compact = to_json(edited_state(), json::Layout::compact);
    EXPECT_EQ(compact.find('\n'), std::string::npos);
    EXPECT_EQ(compact.find(": "), std::string::npos);
}

TEST(StateJson, NonFiniteFloatsAreWrittenNull) {
    InstanceState s;
    // Infinity and NaN both have to come out as null.
    s.ui_zoom = std::numeric_limits<float>::infinity();
    s.waterfall.angle = std::nanf("");
    std::string text = to_json(s, json::Layout::compact);
    // The match includes the following comma or closing brace, so the test checks that null stands
    // exactly where the number would be.
    EXPECT_NE(text.find(R"("angle":null,)"), std::string::npos);
    EXPECT_NE(text.find(R"("ui_zoom":null})"), std::string::npos);
    // null is not a number, so such a document does not read back.
    EXPECT_FALSE(read(text));
}

TEST(StateJson, ReaderAcceptsTheseDocuments) {
    struct Case {
        const char* text;
        std::function<void(InstanceState&)> expect; // applied to the default state
    };
    // Each expectation starts from the default state, so a member absent from the text keeps its
    // default. Unknown members such as foo are skipped, even when they are nested or repeated.
    const Case cases[] = {
        {"{}", [](InstanceState&) {}},
        {" \n{}\n \t\r\n", [](InstanceState&) {}},
        {R"({"theme": "mono"})", [](InstanceState& s) { s.theme = "mono"; }},
        {R"({"foo": {"bar": [1, 2, {"x": null}]}, "theme": "mono", "foo": 1})",
         [](InstanceState& s) { s.theme = "mono"; }},
        {R"({"ui_zoom": 2, "accent": "teal", "v": 4294967295})",
         [](InstanceState& s) {
             // An integer 2 is accepted for a float, and v takes the full uint32 range.
             s.ui_zoom = 2.0f;
             s.accent = "teal";
             s.v = 4294967295u;
         }},
        {R"({"ui_zoom": 1e39})",
         [](InstanceState& s) { s.ui_zoom = std::numeric_limits<float>::infinity(); }},
        {R"({"accent": null})", [](InstanceState&) {}},
        {R"({"layout": {"heights": {"spectrum": 2}}})",
         [](InstanceState& s) {
             // A map given in the text replaces the default map whole instead of merging with it,
             // so the other 14 heights are gone.
             s.layout.heights = {{ModuleKind::spectrum, 2}};
         }},
        {R"({"layout": {"heights": {"meter": 2, "meter": 3}}})", // later entry wins inside a map
         [](InstanceState& s) {
             s.layout.heights = {{ModuleKind::meter, 3}};
         }},
        {R"({"layout": {"enabled": {"overview": false, "spectrum": true}, "spans": {}}})",
         [](InstanceState& s) {
             // Key order in the text does not affect enabled, and an empty spans object empties
             // that map.
             s.layout.enabled = {{ModuleKind::spectrum, true}, {ModuleKind::overview, false}};
             s.layout.spans.clear();
         }},
        {R"({"layout": {"order": ["spectrum", {"meter": null}, "spectrum"], "columns": 0, "row_height": 65535}})",
         [](InstanceState& s) {
             // An order entry may also be a one-member object with a null value; duplicates are
             // kept, and a columns of 0 is in range.
             s.layout.order = {ModuleKind::spectrum, ModuleKind::meter, ModuleKind::spectrum};
             s.layout.columns = 0;
             s.layout.row_height = 65535;
         }},
        {R"({"layout": {"order": []}})", [](InstanceState& s) { s.layout.order.clear(); }},
        {R"({"target": {"id": "x", "extra": [1], "kind": "user"}})",
         [](InstanceState& s) { s.target = TargetRef::user("x"); }},
        {R"({"target": ["built-in", "tidal"]})",
         [](InstanceState& s) { s.target = TargetRef::built_in("tidal"); }},
        {R"({"editor_size": [0, 4294967295]})",
         [](InstanceState& s) {
             // Both ends of the uint32 range are accepted in either slot.
             s.editor_size = {0, 4294967295u};
         }},
        {R"({"waterfall": {"zoom": 3, "wall": true}})",
         [](InstanceState& s) {
             // Waterfall is a record, not a map: members absent from its object keep their
             // defaults.
             s.waterfall.zoom = 3.0f;
             s.waterfall.wall = true;
         }},
        {R"({"waterfall": [1.5]})", [](InstanceState& s) { s.waterfall.rotate = 1.5f; }},
        {R"([7, {"columns": 4}, "slate"])", // positional form, missing trailing members defaulted
         [](InstanceState& s) {
             // In positional form the items follow member order (v, layout, theme, …), and a
             // shorter array leaves the rest at their defaults. The target and waterfall arrays
             // above follow the same rule.
             s.v = 7;
             s.layout.columns = 4;
             s.theme = "slate";
         }},
        {R"({"theme": "\u00e9\ud83c\udfb5\n"})", [](InstanceState& s) { s.theme = "é🎵\n"; }},
    };
    // ASSERT stops at the first document that fails to read and prints the reader's error text.
    for (const Case& c : cases) {
        InstanceState expected;
        c.expect(expected);
        auto r = instance_state_from_json(c.text);
        ASSERT_TRUE(r) << c.text << ": " << r.error().to_string();
        EXPECT_EQ(r.value(), expected) << c.text;
    }
}

TEST(StateJson, ReaderRefusesTheseDocuments) {
    // The 10-item array has one item more than the state's nine members. Duplicate members are
    // refused in records, unlike the later-wins rule inside maps. Integer members refuse 8.0, 1e1
    // and -0 as well as out-of-range values.
    const std::string cases[] = {
        // text level
        "",
        "{} x",
        "{}}",
        "\xEF\xBB\xBF{}",
        R"({"theme": "a",})",
        "[]]",
        // the document itself
        "null",
        "\"x\"",
        "42",
        R"([2, {}, "a", null, {"kind": "user", "id": "u"}, [1, 2], {}, false, 1.0, "extra"])",
        // duplicates
        R"({"theme": "a", "theme": "b"})",
        R"({"layout": {"columns": 8, "columns": 8}})",
        R"({"waterfall": {"wall": true, "wall": true}})",
        R"({"target": {"kind": "user", "kind": "user", "id": "x"}})",
        R"({"target": {"kind": "user", "id": "x", "id": "y"}})",
        // integer widths
        R"({"layout": {"columns": 8.0}})",
        R"({"layout": {"columns": 256}})",
        R"({"layout": {"columns": -1}})",
        R"({"layout": {"columns": 1e1}})",
        R"({"layout": {"row_height": 65536}})",
        R"({"layout": {"heights": {"spectrum": 256}}})",
        R"({"v": 4294967296})",
        R"({"v": -0})",
        R"({"editor_size": [1100, -1]})",
        // module kinds
        R"({"layout": {"order": ["Spectrum"]}})",
        R"({"layout": {"order": ["spectrum bars"]}})",
        R"({"layout": {"order": [{"meter": 1}]}})",
        R"({"layout": {"order": [{"meter": null, "scope": null}]}})",
        R"({"layout": {"order": [{}]}})",
        R"({"layout": {"order": [3]}})",
        R"({"layout": {"order": "spectrum"}})",
        R"({"layout": {"heights": {"Meter": 1}}})",
        R"({"layout": {"enabled": {"meter": 1}}})",
        R"({"layout": {"spans": [1, 2]}})",
        R"({"layout": null})",
        // target
        R"({"target": {"kind": "builtin", "id": "x"}})",
        R"({"target": {"id": "x"}})",
        R"({"target": {"kind": "user"}})",
        R"({"target": {"kind": "user", "id": 5}})",
        R"({"target": "spotify"})",
        R"({"target": null})",
        R"({"target": ["built-in"]})",
        R"({"target": ["built-in", "a", "b"]})",
        // editor size
        R"({"editor_size": [1100]})",
        R"({"editor_size": [1100, 760, 1]})",
        R"({"editor_size": {"w": 1}})",
        R"({"editor_size": [1100.5, 760]})",
        // other types
        R"({"ui_zoom": null})",
        R"({"ui_zoom": "1.0"})",
        R"({"waterfall": {"zoom": null}})",
        R"({"waterfall": {"wall": 1}})",
        R"({"spectro_fixed_colormap": "true"})",
        R"({"theme": null})",
        R"({"accent": 5})",
        R"({"accent": false})",
        // nesting far below an unknown member still counts
        std::string(R"({"foo": )") + std::string(130, '[') + std::string(130, ']') + "}",
    };
    // Each document must be refused; the text is printed for any that reads.
    for (const std::string& text : cases)
        EXPECT_FALSE(instance_state_from_json(text)) << text;
}
