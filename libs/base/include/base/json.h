#pragma once
// clang-format off
// The JSON reader and writer that every persisted record goes through.
//
// Reading: `parse` turns a whole text into a `Value` tree. Objects keep their members in document order,
// duplicates included, so a record reader can refuse a field given twice while a map may let the later
// entry win. `parse` refuses: a byte-order mark, anything but whitespace (space, tab, LF, CR) after the
// value ("trailing characters"), 128 or more nested arrays/objects, raw control characters in strings,
// invalid UTF-8 and lone surrogates, numbers beyond the 64-bit float range.
//
// A record reader is a function `T from_value(const Value&)` built from the accessors below; each accessor
// throws `ReadError` (naming what was expected, at the value's position) when the value does not fit.
// `read(text, from_value)` runs the parse and the reader and gives a `Result<T>`: the whole record or an
// `Error` with message, line and column. No partial record ever comes out.
//
//     struct Point { std::uint8_t x = 0; float y = 1.0f; std::string name; };
//
//     Point read_point(const json::Value& v) {
//         json::Record rec(v, "struct Point", {"x", "y", "name"}); // object in any order, or positional array
//         Point p;                                                 // defaults for missing members
//         if (auto* x = rec.find("x")) p.x = x->as_u8();           // 0..255, integers only
//         if (auto* y = rec.find("y")) p.y = y->as_f32();          // any number
//         p.name = rec.require("name").as_string();                // required: "missing field `name`"
//         return p;
//     }
//     json::Result<Point> r = json::read(text, read_point);
//     if (r) use(r.value()); else log(r.error().to_string());
//
// Other shapes: a tagged record ({"kind": "center", "tolerance_lu": 1}) is a Record whose "kind" is read
// with `as_variant(names)` and whose other fields depend on it; a map keyed by names walks `as_object()`
// and lets a later duplicate key overwrite an earlier one; an optional number is `is_null() ? none :
// as_f32()`; a fixed-size tuple checks `as_array().size()`.
//
// Writing: `Writer` emits members in the order the caller gives them, in one of two layouts:
//   - pretty: each member/element on its own line, two spaces per nesting level, "key": value, empty
//     containers as {} and [], no newline after the last closing bracket;
//   - compact: no whitespace at all.
// Numbers: unsigned and signed integers in plain decimal; 32-bit floats as the shortest text that reads
// back to the same float, whole values with ".0", plain notation for decimal exponents -6..12 and
// exponent notation ("2.5e-7", "1.25e+13") outside; non-finite floats as null. Strings: quote and
// backslash escaped, \b \t \n \f \r, other control characters as \u00xx, everything else as UTF-8
// (invalid UTF-8 bytes become U+FFFD so the output always reads back).
//
//     json::Writer w(json::Layout::pretty);
//     w.begin_object();
//     w.key("x").u64(p.x);
//     w.key("y").f32(p.y);
//     w.key("name").string(p.name);
//     w.end_object();
//     std::string text = std::move(w).finish();
//
// Everything here may be called from any thread (no shared state); none of it belongs on the audio thread.
// clang-format on

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace base::json {

// Why a text did not read: a message naming what was expected, and where (1-based line and column).
struct Error {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    std::string to_string() const; // "<message> at line L column C"
};

// A record or an Error, never both.
template <class T> class Result {
public:
    Result(T value)
        : v_(std::move(value)) {}
    Result(Error error)
        : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

// Thrown by the Value accessors and Record while a record reader walks a tree; `read` catches it.
class ReadError : public std::runtime_error {
public:
    ReadError(std::string message, std::size_t offset)
        : std::runtime_error(std::move(message))
        , offset_(offset) {}
    std::size_t offset() const { return offset_; } // byte offset into the text
private:
    std::size_t offset_;
};

class Value;
struct Member;
using Array = std::vector<Value>;
using Object = std::vector<Member>; // document order, duplicate keys kept

class Value {
public:
    enum class Type : std::uint8_t {
        null,
        boolean,
        unsigned_integer,
        negative_integer,
        floating,
        string,
        array,
        object
    };

    // Trees normally come from parse(); `offset` is the value's position in the text.
    Value(); // null
    explicit Value(std::nullptr_t, std::size_t offset);
    explicit Value(bool b, std::size_t offset = 0);
    explicit Value(std::uint64_t u, std::size_t offset = 0);
    explicit Value(std::int64_t i, std::size_t offset = 0); // only for i < 0
    explicit Value(double d, std::size_t offset = 0);
    explicit Value(std::string s, std::size_t offset = 0);
    explicit Value(Array a, std::size_t offset = 0);
    explicit Value(Object o, std::size_t offset = 0);

    Type type() const { return static_cast<Type>(v_.index()); }
    bool is_null() const { return type() == Type::null; }
    std::size_t offset() const { return offset_; } // where the value ends (scalars) or opens (containers)

    // Typed access. Each throws ReadError when the value has another type, or, for integers, is negative,
    // out of the width, or written with a fraction or exponent.
    bool as_bool() const;
    std::uint8_t as_u8() const;
    std::uint16_t as_u16() const;
    std::uint32_t as_u32() const;
    std::uint64_t as_u64() const;
    std::int32_t as_i32() const;
    std::int64_t as_i64() const;
    float as_f32() const; // any number, to the nearest 32-bit float (infinity beyond its range); not null
    const std::string& as_string() const;
    std::optional<std::string> as_optional_string() const;  // null or a string
    const Array& as_array(std::string_view expected) const; // `expected` names the record for the message
    const Object& as_object(std::string_view expected) const;

    // The index of this string among `names` (matched exactly); else "unknown variant".
    std::size_t as_variant(std::span<const std::string_view> names) const;

    // "string \"abc\"", "integer `5`", "a sequence", ... for messages.
    std::string describe() const;

    // Throws ReadError at this value's position.
    [[noreturn]] void fail(std::string message) const;
    [[noreturn]] void
    fail_type(std::string_view expected) const; // "invalid type: <describe>, expected <expected>"

private:
    template <class T> T as_unsigned(std::string_view name) const;
    template <class T> T as_signed(std::string_view name) const;

    std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> v_;
    std::size_t offset_ = 0;
};

struct Member {
    std::string key;
    Value value;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t, std::size_t offset)
    : offset_(offset) {}
inline Value::Value(bool b, std::size_t offset)
    : v_(b)
    , offset_(offset) {}
inline Value::Value(std::uint64_t u, std::size_t offset)
    : v_(u)
    , offset_(offset) {}
inline Value::Value(std::int64_t i, std::size_t offset)
    : v_(i)
    , offset_(offset) {}
inline Value::Value(double d, std::size_t offset)
    : v_(d)
    , offset_(offset) {}
inline Value::Value(std::string s, std::size_t offset)
    : v_(std::move(s))
    , offset_(offset) {}
inline Value::Value(Array a, std::size_t offset)
    : v_(std::move(a))
    , offset_(offset) {}
inline Value::Value(Object o, std::size_t offset)
    : v_(std::move(o))
    , offset_(offset) {}

// "unknown variant `x`, expected one of `a`, `b`" thrown at `at`.
[[noreturn]] void fail_unknown_variant(const Value& at, std::string_view name,
                                       std::span<const std::string_view> names);

// The fields of one record, taken from an object (members in any order; names matched exactly; members
// that are not fields skipped; a field given twice refused) or from an array holding the field values
// in declaration order (more values than fields refused).
class Record {
public:
    Record(const Value& value, std::string_view expected, std::initializer_list<std::string_view> fields);

    const Value* find(std::string_view field) const;    // null when the field is absent
    const Value& require(std::string_view field) const; // "missing field" / "invalid length" when absent

private:
    std::size_t index_of(std::string_view field) const;

    const Value& value_;
    std::string expected_;
    std::vector<std::string_view> fields_;
    std::vector<const Value*> slots_;
    bool positional_ = false;
};

// Parses a whole text into a tree.
Result<Value> parse(std::string_view text);

// The Error for a ReadError thrown while reading a tree parsed from `text`.
Error error_at(std::string_view text, const ReadError& e);

// Parses `text` and reads it with `from_value` (a function of `const Value&` returning the record).
template <class F>
auto read(std::string_view text, F&& from_value) -> Result<std::invoke_result_t<F, const Value&>> {
    Result<Value> tree = parse(text);
    if (!tree) return tree.error();
    try {
        return std::forward<F>(from_value)(tree.value());
    } catch (const ReadError& e) {
        return error_at(text, e);
    }
}

enum class Layout { pretty, compact };

// Writes one JSON value. Call key() before each value inside an object; nothing checks the nesting
// beyond what the layout needs, so callers keep begin/end balanced.
class Writer {
public:
    explicit Writer(Layout layout)
        : layout_(layout) {}

    Writer& begin_object();
    Writer& end_object();
    Writer& begin_array();
    Writer& end_array();
    Writer& key(std::string_view name);

    Writer& null();
    Writer& boolean(bool b);
    Writer& u64(std::uint64_t v);
    Writer& i64(std::int64_t v);
    Writer& f32(float v); // null when not finite
    Writer& string(std::string_view s);
    Writer& optional_string(const std::optional<std::string>& s); // null when none

    const std::string& text() const { return out_; }
    std::string finish() && { return std::move(out_); }

private:
    struct Level {
        bool object;
        std::size_t count;
    };
    void before_value();
    void open(char bracket, bool object);
    void close(char bracket);
    void newline_indent(std::size_t depth);

    Layout layout_;
    std::string out_;
    std::vector<Level> stack_;
    bool after_key_ = false;
};

// The shortest text that reads back to the same 32-bit float, in the notation described above.
// Only for finite values.
std::string format_f32(float v);

// `s` as a quoted JSON string, escaped as described above.
std::string quote(std::string_view s);

} // namespace base::json
