/*
 * Tests base::json end to end: which whole texts parse, where errors point, the tree kept from a
 * parse, and the conversions from values to integers, floats, strings and variants. They also
 * cover reading records in object and array form, and the writer's layouts, float text and string
 * escapes. Reading goes through json::read with a reader callback, whose failures come back as the
 * result's error with message, line and column. The float tests check that formatted text reads
 * back bit for bit.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace json = base::json;

namespace {

// For example, nested(2) is "[[]]", an array nested depth levels deep, used to probe the nesting
// limit.
std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// Reads a whole text with `reader`; the error message when it fails, else "".
template <class F> std::string read_error(std::string_view text, F reader) {
    // The reader runs on the parsed value, and its errors come back in the same result as parse
    // errors.
    auto r = json::read(text, reader);
    return r ? "" : r.error().message;
}

} // namespace

TEST(JsonParse, AcceptsAndRefusesWholeTexts) {
    struct Case {
        std::string text;
        bool ok;
    };
    // Each case pairs a text with whether the whole text must be accepted. Together they fix the
    // limit at 127 levels, refuse any byte after the value (a NUL too), refuse lone surrogates and
    // bytes that are not UTF-8, and refuse numbers outside the 64-bit float range.
    const Case cases[] = {
        {"{}", true},
        {" \t\r\n{}\n\n  \t", true}, // whitespace before and after
        {"[1, -2, 3.5, \"x\", true, false, null, {}, []]", true},
        {"\"\\ud83c\\udfb5 \\u00e9\"", true}, // surrogate pair
        {nested(127), true},
        {nested(128), false},            // nesting limit
        {"\xEF\xBB\xBF{}", false},       // byte-order mark
        {"{} x", false},                 // trailing characters
        {std::string("{}\0", 3), false}, // a NUL byte is a trailing character too
        {std::string("1 \0\0", 4), false},
        {std::string("[\"\0\"]", 5), false}, // raw NUL inside a string
        {"{}{}", false},
        {"{} // note", false}, // no comments
        {"", false},
        {"   ", false},
        {"{", false},
        {"{\"a\": 1,}", false},
        {"\"a\tb\"", false},    // raw control character in a string
        {"\"\\ud800\"", false}, // lone surrogate
        {"\"\xff\"", false},    // not UTF-8
        {"1e400", false},       // beyond the 64-bit float range
        {"NaN", false},
        {"01", false},
        {"{'a': 1}", false},
    };
    for (const Case& c : cases) {
        auto r = json::parse(c.text);
        EXPECT_EQ(r.ok(), c.ok) << "text: " << c.text << (r ? "" : " error: " + r.error().message);
    }
}

TEST(JsonParse, ErrorsNameWhatAndWhere) {
    auto trailing = json::parse("{\"a\": 1}\n  x");
    ASSERT_FALSE(trailing);
    EXPECT_EQ(trailing.error().message, "trailing characters");
    EXPECT_EQ(trailing.error().line, 2u);
    EXPECT_EQ(trailing.error().column, 3u);

    auto nul = json::parse(std::string("{}\n\0\0", 5)); // zero padding after the document
    ASSERT_FALSE(nul);
    EXPECT_EQ(nul.error().message, "trailing characters");
    EXPECT_EQ(nul.error().line, 2u);
    EXPECT_EQ(nul.error().column, 1u);

    auto deep = json::parse(nested(200));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().message, "recursion limit exceeded");

    // A reader's error points at the offending value.
    auto r = json::read("{\n  \"n\": 300\n}", [](const json::Value& v) {
        // The Record names the struct and its fields. as_u8 refuses 300, and the error points at
        // that value, not at the object.
        return json::Record(v, "struct N", {"n"}).require("n").as_u8();
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "invalid value: integer `300`, expected u8");
    EXPECT_EQ(r.error().line, 2u);
    // to_string adds the place to the message as " at line L column C".
    EXPECT_EQ(r.error().to_string(),
              r.error().message + " at line 2 column " + std::to_string(r.error().column));
}

TEST(JsonParse, TreeKeepsDocumentOrderAndDuplicates) {
    // The tree keeps members in document order and keeps duplicate keys. Refusing duplicates is
    // left to Record.
    auto r = json::parse(R"({"b": 1, "a": [true, "s"], "b": null})");
    ASSERT_TRUE(r);
    const json::Object& obj = r.value().as_object("a map");
    ASSERT_EQ(obj.size(), 3u);
    EXPECT_EQ(obj[0].key, "b");
    EXPECT_EQ(obj[1].key, "a");
    EXPECT_EQ(obj[2].key, "b");
    EXPECT_TRUE(obj[2].value.is_null());
    const json::Array& arr = obj[1].value.as_array("a sequence");
    ASSERT_EQ(arr.size(), 2u);
    EXPECT_TRUE(arr[0].as_bool());
    EXPECT_EQ(arr[1].as_string(), "s");
}

TEST(JsonValue, IntegerWidths) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> u8, u16, u32, u64;
    };
    const std::nullopt_t no = std::nullopt;
    // Each case lists what as_u8, as_u16, as_u32 and as_u64 give, with no meaning refused. Only
    // plain non-negative integer text converts: "-0", "8.0" and "1e2" are refused even though
    // their values fit, and a number past 64 bits is held as a float.
    const Case cases[] = {
        {"0", 0, 0, 0, 0},
        {"255", 255, 255, 255, 255},
        {"256", no, 256, 256, 256},
        {"65535", no, 65535, 65535, 65535},
        {"65536", no, no, 65536, 65536},
        {"4294967295", no, no, 4294967295u, 4294967295u},
        {"4294967296", no, no, no, 4294967296u},
        {"18446744073709551615", no, no, no, 18446744073709551615u},
        {"18446744073709551616", no, no, no, no}, // beyond 64 bits: a float
        {"-1", no, no, no, no},
        {"-0", no, no, no, no},
        {"8.0", no, no, no, no},
        {"1e2", no, no, no, no},
        {"\"8\"", no, no, no, no},
        {"null", no, no, no, no},
        {"true", no, no, no, no},
    };
    // The accessor is a pointer to a member of Value, so one lambda can test all four widths.
    auto get = [](const char* text, auto accessor) -> std::optional<std::uint64_t> {
        auto r = json::read(text, [&](const json::Value& v) { return std::uint64_t{(v.*accessor)()}; });
        if (!r) return std::nullopt;
        return r.value();
    };
    for (const Case& c : cases) {
        EXPECT_EQ(get(c.text, &json::Value::as_u8), c.u8) << c.text;
        EXPECT_EQ(get(c.text, &json::Value::as_u16), c.u16) << c.text;
        EXPECT_EQ(get(c.text, &json::Value::as_u32), c.u32) << c.text;
        EXPECT_EQ(get(c.text, &json::Value::as_u64), c.u64) << c.text;
    }
    // The messages tell a value out of range (integer -1) from a value of the wrong type (floating
    // point 8).
    EXPECT_EQ(read_error("-1", [](const json::Value& v) { return v.as_u8(); }),
              "invalid value: integer `-1`, expected u8");
    EXPECT_EQ(read_error("8.0", [](const json::Value& v) { return v.as_u8(); }),
              "invalid type: floating point `8`, expected u8");

    // The limits are exactly the int32 range, one past either end fails, and float text is refused
    // even when whole.
    auto i32 = [](const char* text) {
        auto r = json::read(text, [](const json::Value& v) { return v.as_i32(); });
        return r ? std::optional<std::int32_t>(r.value()) : std::nullopt;
    };
    EXPECT_EQ(i32("-2147483648"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(i32("2147483647"), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(i32("2147483648"), std::nullopt);
    EXPECT_EQ(i32("-2147483649"), std::nullopt);
    EXPECT_EQ(i32("1.0"), std::nullopt);
}

TEST(JsonValue, FloatsTakeAnyNumberToTheNearestFloat) {
    auto f32 = [](const char* text) {
        auto r = json::read(text, [](const json::Value& v) { return v.as_f32(); });
        // A failed read is recorded here and gives NaN, so the caller's comparison fails as well.
        EXPECT_TRUE(r) << text;
        return r ? r.value() : std::nanf("");
    };
    EXPECT_EQ(f32("-14"), -14.0f);
    EXPECT_EQ(f32("2.4"), 2.4f);
    EXPECT_EQ(f32("0.1"), 0.1f);
    // Any number converts to the nearest float: 16777217 has no float and rounds to 16777216.
    // Overflow gives infinity, underflow gives zero, and the sign of -0 is kept.
    EXPECT_EQ(f32("16777217"), 16777216.0f); // integer rounded to the nearest float
    EXPECT_EQ(f32("18446744073709551616"), 18446744073709551616.0f);
    EXPECT_EQ(f32("3.4028235e38"), std::numeric_limits<float>::max());
    EXPECT_EQ(f32("1e39"), std::numeric_limits<float>::infinity()); // beyond the float range
    EXPECT_EQ(f32("-1e39"), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(f32("1e-50"), 0.0f);
    EXPECT_TRUE(std::signbit(f32("-0")));
    EXPECT_TRUE(std::signbit(f32("-0.0")));
    for (const char* bad : {"null", "\"1\"", "true", "[1]"})
        EXPECT_FALSE(json::read(bad, [](const json::Value& v) { return v.as_f32(); })) << bad;
}

TEST(JsonValue, StringsAndVariants) {
    // names is static so the lambdas, which capture nothing, can still use it.
    static constexpr std::string_view names[] = {"built-in", "user"};
    auto variant = [](const char* text) {
        return json::read(text, [](const json::Value& v) { return v.as_variant(names); });
    };
    // The result is the index of the name, and the match is case-sensitive, so "User" fails and
    // its error lists every name.
    EXPECT_EQ(variant("\"user\"").value(), 1u);
    EXPECT_EQ(variant("\"User\"").error().message,
              "unknown variant `User`, expected one of `built-in`, `user`");
    EXPECT_FALSE(variant("1"));

    auto opt = [](const char* text) {
        return json::read(text, [](const json::Value& v) { return v.as_optional_string(); });
    };
    EXPECT_EQ(opt("null").value(), std::nullopt);
    EXPECT_EQ(opt("\"a\\u0000b\"").value(), std::string("a\0b", 3));
    EXPECT_FALSE(opt("false"));
    EXPECT_FALSE(json::read("null", [](const json::Value& v) { return v.as_string(); }));
}

namespace {

struct Point {
    // Non-zero defaults show which members a text left out.
    std::uint8_t x = 7;
    float y = 1.0f;
    std::string name;
    bool operator==(const Point&) const = default;
};

Point read_point(const json::Value& v) {
    // find gives the optional members and require the mandatory one. The list of field names also
    // gives the element count an array form must match.
    json::Record rec(v, "struct Point", {"x", "y", "name"});
    Point p;
    if (auto* x = rec.find("x")) p.x = x->as_u8();
    if (auto* y = rec.find("y")) p.y = y->as_f32();
    p.name = rec.require("name").as_string();
    return p;
}

} // namespace

TEST(JsonRecord, ObjectAndPositionalForms) {
    struct Case {
        const char* text;
        std::optional<Point> expected; // none: refused
        const char* error = "";
    };
    // Unknown members are skipped, nested or repeated; a known member given twice is refused. The
    // array form must have exactly three elements.
    const Case cases[] = {
        {R"({"name": "a"})", Point{7, 1.0f, "a"}},
        {R"({"y": 2, "name": "a", "x": 3})", Point{3, 2.0f, "a"}},
        {R"({"name": "a", "extra": {"deep": [1, {"k": null}]}, "Name": 1})", Point{7, 1.0f, "a"}},
        {R"({"name": "a", "extra": 1, "extra": 2})", Point{7, 1.0f, "a"}}, // unknown members may repeat
        {R"({"name": "a", "extra": {"d": 1, "d": 2}})", Point{7, 1.0f, "a"}},
        {R"([3, 2.5, "a"])", Point{3, 2.5f, "a"}},
        {R"({"name": "a", "x": 1, "x": 1})", std::nullopt, "duplicate field `x`"},
        {R"({"x": 1})", std::nullopt, "missing field `name`"},
        {R"([3, 2.5])", std::nullopt, "invalid length 2, expected struct Point with 3 elements"},
        {R"([3, 2.5, "a", 4])", std::nullopt, "invalid length 4, expected struct Point with 3 elements"},
        {R"("a")", std::nullopt, "invalid type: string \"a\", expected struct Point"},
        {R"(null)", std::nullopt, "invalid type: null, expected struct Point"},
        {R"({"name": "a", "x": null})", std::nullopt, "invalid type: null, expected u8"},
    };
    for (const Case& c : cases) {
        auto r = json::read(c.text, read_point);
        if (c.expected) {
            ASSERT_TRUE(r) << c.text << ": " << r.error().message;
            EXPECT_EQ(r.value(), *c.expected) << c.text;
        } else {
            ASSERT_FALSE(r) << c.text;
            EXPECT_EQ(r.error().message, c.error) << c.text;
        }
    }
}

TEST(JsonWriter, PrettyAndCompactLayouts) {
    // Writer calls chain. Pretty layout indents by two spaces, keeps empty containers as {} and
    // [], and writes NaN and infinities as null.
    auto write = [](json::Layout layout) {
        json::Writer w(layout);
        w.begin_object();
        w.key("n").u64(2);
        w.key("inner").begin_object();
        w.key("list").begin_array().string("a").i64(-3).end_array();
        w.key("empty_map").begin_object().end_object();
        w.key("empty_list").begin_array().end_array();
        w.end_object();
        w.key("pair").begin_array().u64(1100).u64(760).end_array();
        w.key("none").null();
        w.key("f").f32(2.4f);
        w.key("nan").f32(std::nanf(""));
        w.key("inf").f32(-std::numeric_limits<float>::infinity());
        w.key("ok").boolean(true);
        w.key("opt").optional_string(std::nullopt);
        w.end_object();
        // finish is called on an rvalue, so the writer is used up when its text is taken.
        return std::move(w).finish();
    };
    EXPECT_EQ(write(json::Layout::pretty), "{\n"
                                           "  \"n\": 2,\n"
                                           "  \"inner\": {\n"
                                           "    \"list\": [\n"
                                           "      \"a\",\n"
                                           "      -3\n"
                                           "    ],\n"
                                           "    \"empty_map\": {},\n"
                                           "    \"empty_list\": []\n"
                                           "  },\n"
                                           "  \"pair\": [\n"
                                           "    1100,\n"
                                           "    760\n"
                                           "  ],\n"
                                           "  \"none\": null,\n"
                                           "  \"f\": 2.4,\n"
                                           "  \"nan\": null,\n"
                                           "  \"inf\": null,\n"
                                           "  \"ok\": true,\n"
                                           "  \"opt\": null\n"
                                           "}");
    EXPECT_EQ(write(json::Layout::compact),
              R"({"n":2,"inner":{"list":["a",-3],"empty_map":{},"empty_list":[]},"pair":[1100,760],)"
              R"("none":null,"f":2.4,"nan":null,"inf":null,"ok":true,"opt":null})");

    json::Writer top_array(json::Layout::pretty);
    top_array.begin_array().begin_object().end_object().begin_array().end_array().end_array();
    // text() gives the output without consuming the writer, here with an array at top level.
    EXPECT_EQ(top_array.text(), "[\n  {},\n  []\n]");
}

TEST(JsonWriter, FloatText) {
    struct Case {
        float value;
        const char* text;
    };
    // Plain notation covers exponents from -6 to 12, and scientific notation is used beyond them.
    // Every text has a '.', as in "1.0e+13", and the digits are the fewest that read back to the
    // same float, for example 1/3 gives 0.33333334.
    const Case cases[] = {
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1.0f, "1.0"},
        {-14.0f, "-14.0"},
        {2.4f, "2.4"},
        {0.5f, "0.5"},
        {-0.3f, "-0.3"},
        {0.1f, "0.1"},
        {1.0f / 3.0f, "0.33333334"},
        {16777216.0f, "16777216.0"},
        {123456.79f, "123456.79"},
        {1e-6f, "0.000001"}, // lowest exponent in plain notation
        {1.5e-6f, "0.0000015"},
        {2.5e-7f, "2.5e-7"},        // first below it
        {1e12f, "1000000000000.0"}, // highest exponent in plain notation
        {9.99e12f, "9990000000000.0"},
        {1.25e13f, "1.25e+13"}, // first above it
        {1e13f, "1.0e+13"},
        {-1.25e13f, "-1.25e+13"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::denorm_min(), "1.0e-45"},
        {std::numeric_limits<float>::min(), "1.1754944e-38"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json::format_f32(c.value), c.text) << c.text;
}

TEST(JsonWriter, FloatTextReadsBackToTheSameFloat) {
    // A fixed seed makes the 200000 finite bit patterns the same on every run. NaN and infinity
    // are skipped because the writer turns them into null.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<std::uint32_t> bits;
    int checked = 0;
    while (checked < 200000) {
        float f = std::bit_cast<float>(bits(rng));
        if (!std::isfinite(f)) continue;
        ++checked;
        std::string text = json::format_f32(f);
        auto back = json::read(text, [](const json::Value& v) { return v.as_f32(); });
        ASSERT_TRUE(back) << text;
        // Comparing bits rather than values tells -0 from 0.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(back.value()), std::bit_cast<std::uint32_t>(f)) << text;
        ASSERT_NE(text.find('.'), std::string::npos) << text;
    }
}

TEST(JsonWriter, StringEscapes) {
    struct Case {
        std::string raw;
        std::string quoted;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"q\"b\\s/", R"("q\"b\\s/")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
        {"−14 LUFS — é ♫ 🎵", "\"−14 LUFS — é ♫ 🎵\""},
        {"bad \xff byte \xc3", "\"bad \xEF\xBF\xBD byte \xEF\xBF\xBD\""}, // not UTF-8: U+FFFD
        {"\xed\xa0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},     // encoded surrogate
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json::quote(c.raw), c.quoted);
        // Whatever went in, the text reads back as a string.
        auto back = json::read(c.quoted, [](const json::Value& v) { return v.as_string(); });
        ASSERT_TRUE(back) << c.quoted;
        // The text is compared with the input only where the input was valid UTF-8; elsewhere the
        // U+FFFD replacements change it.
        if (c.raw.find('\xff') == std::string::npos && c.raw.find('\xed') == std::string::npos) {
            EXPECT_EQ(back.value(), c.raw);
        }
    }
}
