/*
 * Parses JSON text into a Value tree that records each value's byte offset and keeps duplicate
 * object members, reads it back through typed accessors and Record, and writes JSON through
 * Writer. Parsing drives nlohmann's SAX parser over a CountingIterator whose shared counter
 * TreeBuilder reads at every event to stamp offsets, with a stack of open containers that each
 * finished value is added to. Accessor failures throw ReadError at the value's offset, and
 * error_at turns that offset into a line and column against the same text. Writer keeps a stack of
 * open containers to place commas and, in pretty layout, newlines with two-space indents.
 */
#include "base/json.h"
#include "base/utf8.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

namespace base::json {

std::string Error::to_string() const {
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

constexpr std::size_t max_depth = 128; // this many nested arrays/objects is refused

// Walks the text for nlohmann's lexer and records how far it has read, so every value (and every
// error) gets a position.
struct CountingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // The current character, the start of the text, and the counter that the TreeBuilder of the
    // same parse reads.
    const char* p = nullptr;
    const char* base = nullptr;
    std::size_t* consumed = nullptr;

    reference operator*() const { return *p; }
    // After each step the counter holds how many characters the lexer has read, so a SAX event can
    // take it as a position.
    CountingIterator& operator++() {
        ++p;
        *consumed = static_cast<std::size_t>(p - base);
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        ++*this;
        return old;
    }
    // Only the position is compared, so the end iterator must be built over the same text.
    bool operator==(const CountingIterator& o) const { return p == o.p; }
    bool operator!=(const CountingIterator& o) const { return p != o.p; }
};

// Builds the Value tree from nlohmann's SAX events, keeping duplicate members.
class TreeBuilder {
public:
    using number_integer_t = std::int64_t;
    using number_unsigned_t = std::uint64_t;
    using number_float_t = double;
    using string_t = std::string;
    using binary_t = nlohmann::json::binary_t;

    // `consumed` is the counter the iterators update. The builder keeps only a reference, so the
    // counter must outlive the parse.
    TreeBuilder(std::string_view text, const std::size_t& consumed)
        : text_(text)
        , consumed_(consumed) {}

    bool null() { return add(Value(nullptr, consumed_)); }
    bool boolean(bool b) { return add(Value(b, consumed_)); }
    // The lexer hands non-negative integers to number_unsigned; a zero here can only be "-0", which
    // is not a whole number in the unsigned sense, so it becomes the float -0.0.
    bool number_integer(std::int64_t i) {
        // Example: the text "-0" arrives here as 0 and is stored as the float -0.0.
        return add(i == 0 ? Value(-0.0, number_end()) : Value(i, number_end()));
    }
    bool number_unsigned(std::uint64_t u) { return add(Value(u, number_end())); }
    bool number_float(double d, const std::string&) { return add(Value(d, number_end())); }
    bool string(std::string& s) { return add(Value(std::move(s), consumed_)); }
    // Binary values cannot come from JSON text, so one ends the parse.
    bool binary(binary_t&) { return fail("unexpected binary value"); }

    bool start_object(std::size_t) { return open(true); }
    // The key waits in the open object's frame until add() pairs it with the value that follows.
    bool key(std::string& k) {
        stack_.back().key = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() { return close(); }

    // `position` counts the character that failed, so one less is that character's offset. Once
    // the root is complete, any further error can only come from text after the value.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception& ex) {
        if (root_done_) {
            error_offset_ = position > 0 ? position - 1 : 0;
            return fail("trailing characters");
        }
        // nlohmann's message reads "[json.exception.parse_error.101] parse error at line L, column C: why";
        // keep only the "why", the position is ours.
        std::string what = ex.what();
        if (auto colon = what.find(": "); colon != std::string::npos) what.erase(0, colon + 2);
        error_offset_ = position > 0 ? position - 1 : 0;
        return fail(std::move(what));
    }

    // Set once, when the top-level value completes. Only the first message is kept in `error`,
    // with its byte offset in error_offset_.
    std::optional<Value> root;
    std::string error;
    std::size_t error_offset_ = 0;

private:
    // One open array or object. `offset` is the count when its bracket was read, and only `items`
    // or `members` is used, depending on `object`.
    struct Frame {
        bool object;
        std::size_t offset;
        Array items;
        Object members;
        std::string key; // the key of the member being read, in an object
    };

    // The lexer reads one character past a number unless the text ends there.
    std::size_t number_end() const {
        // Example: in "[12]" the lexer has read ']' when it reports 12, so the count is 3 and the
        // offset becomes 2, just past the digits. At the end of the text the last character is a
        // digit and the count is kept.
        bool digit_last = consumed_ > 0 && text_[consumed_ - 1] >= '0' && text_[consumed_ - 1] <= '9';
        return digit_last ? consumed_ : consumed_ - 1;
    }

    // Later failures keep the first message. An error_offset_ of zero counts as unset and takes
    // the current count.
    bool fail(std::string message) {
        if (error.empty()) {
            error = std::move(message);
            if (error_offset_ == 0) error_offset_ = consumed_;
        }
        return false;
    }

    bool open(bool object) {
        // With 127 frames open, the next bracket is refused, so at most 127 containers nest.
        if (stack_.size() + 1 >= max_depth) {
            error_offset_ = consumed_;
            return fail("recursion limit exceeded");
        }
        stack_.push_back({object, consumed_, {}, {}, {}});
        return true;
    }

    // The finished container takes the offset of its opening bracket and is added to its parent,
    // or becomes the root.
    bool close() {
        Frame& top = stack_.back();
        Value done =
            top.object ? Value(std::move(top.members), top.offset) : Value(std::move(top.items), top.offset);
        stack_.pop_back();
        return add(std::move(done));
    }

    // With no frame open the value is the whole document. In an object it is paired with the
    // pending key, so repeated keys stay as separate members in order.
    bool add(Value v) {
        if (stack_.empty()) {
            root = std::move(v);
            root_done_ = true;
            return true;
        }
        Frame& top = stack_.back();
        if (top.object) {
            top.members.push_back({std::move(top.key), std::move(v)});
        } else {
            top.items.push_back(std::move(v));
        }
        return true;
    }

    std::string_view text_;
    const std::size_t& consumed_;
    std::vector<Frame> stack_;
    bool root_done_ = false;
};

std::pair<std::size_t, std::size_t> line_column(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return {line, column};
}

Error make_error(std::string_view text, std::string message, std::size_t offset) {
    auto [line, column] = line_column(text, offset);
    return Error{std::move(message), line, column};
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Parsing

Result<Value> parse(std::string_view text) {
    // A byte-order mark is not JSON; nlohmann would skip it silently.
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
        return Error{"expected value", 1, 1};
    }
    std::size_t consumed = 0;
    TreeBuilder builder(text, consumed);
    CountingIterator first{text.data(), text.data(), &consumed};
    CountingIterator last{text.data() + text.size(), text.data(), &consumed};
    // Strict mode makes the parser require the whole input, so text after the value reaches
    // parse_error while root_done_ is set.
    bool ok = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true);
    // Without a recorded message, the failure is reported as "invalid JSON".
    if (!ok || !builder.root) {
        std::string message = builder.error.empty() ? "invalid JSON" : builder.error;
        return make_error(text, std::move(message), builder.error_offset_);
    }
    // nlohmann's lexer takes a NUL byte for the end of the input, so "{}\0junk" would pass. A NUL before
    // the end of the value already fails (inside a string it is a control character, between tokens the
    // value is cut short), so one that is still in the text lies after the value.
    if (std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        return make_error(text, "trailing characters", nul);
    return std::move(*builder.root);
}

// `text` must be the text the failing Value was parsed from, or the line and column point
// elsewhere.
Error error_at(std::string_view text, const ReadError& e) {
    return make_error(text, e.what(), e.offset());
}

// ---------------------------------------------------------------------------------------------------------
// Value accessors

void Value::fail(std::string message) const {
    // Every accessor failure ends here by throwing, so the accessors below never return after a
    // fail call.
    throw ReadError(std::move(message), offset_);
}

void Value::fail_type(std::string_view expected) const {
    fail("invalid type: " + describe() + ", expected " + std::string(expected));
}

// Describes the value for error messages. Floats print with 17 significant digits, so 0.1 shows as
// "0.10000000000000001".
std::string Value::describe() const {
    switch (type()) {
    case Type::null:
        return "null";
    case Type::boolean:
        return std::get<bool>(v_) ? "boolean `true`" : "boolean `false`";
    case Type::unsigned_integer:
        return "integer `" + std::to_string(std::get<std::uint64_t>(v_)) + "`";
    case Type::negative_integer:
        return "integer `" + std::to_string(std::get<std::int64_t>(v_)) + "`";
    case Type::floating: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.17g", std::get<double>(v_));
        return "floating point `" + std::string(buf) + "`";
    }
    case Type::string:
        return "string \"" + std::get<std::string>(v_) + "\"";
    case Type::array:
        return "a sequence";
    case Type::object:
        return "a map";
    }
    return "a value";
}

bool Value::as_bool() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    fail_type("a boolean");
}

// Only non-negative integers can pass. Too large or negative values give "invalid value", and
// every other type gives "invalid type". Example: 300 read as u8 gives "invalid value: integer
// `300`, expected u8".
template <class T> T Value::as_unsigned(std::string_view name) const {
    if (auto* u = std::get_if<std::uint64_t>(&v_)) {
        if (*u > std::numeric_limits<T>::max())
            fail("invalid value: " + describe() + ", expected " + std::string(name));
        return static_cast<T>(*u);
    }
    if (type() == Type::negative_integer)
        fail("invalid value: " + describe() + ", expected " + std::string(name));
    fail_type(name);
}

// Non-negative integers are stored unsigned and checked against T's maximum, and negative ones
// only against its minimum. A float is refused even when it is whole, as in 1.0.
template <class T> T Value::as_signed(std::string_view name) const {
    if (auto* u = std::get_if<std::uint64_t>(&v_)) {
        if (*u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            fail("invalid value: " + describe() + ", expected " + std::string(name));
        return static_cast<T>(*u);
    }
    if (auto* i = std::get_if<std::int64_t>(&v_)) {
        if (*i < std::numeric_limits<T>::min())
            fail("invalid value: " + describe() + ", expected " + std::string(name));
        return static_cast<T>(*i);
    }
    fail_type(name);
}

std::uint8_t Value::as_u8() const {
    return as_unsigned<std::uint8_t>("u8");
}
std::uint16_t Value::as_u16() const {
    return as_unsigned<std::uint16_t>("u16");
}
std::uint32_t Value::as_u32() const {
    return as_unsigned<std::uint32_t>("u32");
}
std::uint64_t Value::as_u64() const {
    return as_unsigned<std::uint64_t>("u64");
}
std::int32_t Value::as_i32() const {
    return as_signed<std::int32_t>("i32");
}
std::int64_t Value::as_i64() const {
    return as_signed<std::int64_t>("i64");
}

// Integers round to the nearest float. A float between FLT_MAX and the threshold below rounds down
// to FLT_MAX.
float Value::as_f32() const {
    switch (type()) {
    case Type::unsigned_integer:
        return static_cast<float>(std::get<std::uint64_t>(v_));
    case Type::negative_integer:
        return static_cast<float>(std::get<std::int64_t>(v_));
    case Type::floating: {
        // Round to the nearest float; from FLT_MAX plus half its last step on, that is an infinity
        // (the conversion itself would be undefined there).
        double d = std::get<double>(v_);
        constexpr double overflow = 3.4028235677973366e38; // FLT_MAX + 2^103
        constexpr float inf = std::numeric_limits<float>::infinity();
        if (std::fabs(d) >= overflow) return d > 0 ? inf : -inf;
        return static_cast<float>(d);
    }
    default:
        fail_type("f32");
    }
}

const std::string& Value::as_string() const {
    if (auto* s = std::get_if<std::string>(&v_)) return *s;
    fail_type("a string");
}

// Null gives an empty optional, a string gives a copy, and anything else throws.
std::optional<std::string> Value::as_optional_string() const {
    if (is_null()) return std::nullopt;
    if (auto* s = std::get_if<std::string>(&v_)) return *s;
    fail_type("a string or null");
}

// `expected` is only the wording of the error message.
const Array& Value::as_array(std::string_view expected) const {
    if (auto* a = std::get_if<Array>(&v_)) return *a;
    fail_type(expected);
}

const Object& Value::as_object(std::string_view expected) const {
    if (auto* o = std::get_if<Object>(&v_)) return *o;
    fail_type(expected);
}

// Example: name "x" with names a and b gives "unknown variant `x`, expected one of `a`, `b`",
// thrown at `at`'s offset.
void fail_unknown_variant(const Value& at, std::string_view name, std::span<const std::string_view> names) {
    std::string message = "unknown variant `" + std::string(name) + "`, expected one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) message += ", ";
        message += "`" + std::string(names[i]) + "`";
    }
    at.fail(std::move(message));
}

// Returns the index of the first name equal to the string, so a repeated name resolves to its
// first position.
std::size_t Value::as_variant(std::span<const std::string_view> names) const {
    const std::string* s = std::get_if<std::string>(&v_);
    if (!s) fail_type("a variant name");
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == *s) return i;
    fail_unknown_variant(*this, *s, names);
}

// ---------------------------------------------------------------------------------------------------------
// Record

Record::Record(const Value& value, std::string_view expected, std::initializer_list<std::string_view> fields)
    : value_(value)
    , expected_(expected)
    , fields_(fields)
    , slots_(fields.size(), nullptr) {
    // Members are matched to fields by name and unknown keys are ignored. A known key seen twice
    // fails at the second member's offset.
    if (value.type() == Value::Type::object) {
        for (const Member& m : value.as_object(expected)) {
            std::size_t i = index_of(m.key);
            if (i == fields_.size()) continue; // not a field: skipped
            if (slots_[i]) m.value.fail("duplicate field `" + m.key + "`");
            slots_[i] = &m.value;
        }
    } else if (value.type() == Value::Type::array) {
        // Array elements fill the fields in order. More elements than fields fail at once, while
        // missing trailing fields fail only when require() asks for them.
        positional_ = true;
        const Array& items = value.as_array(expected);
        if (items.size() > fields_.size()) {
            value.fail("invalid length " + std::to_string(items.size()) + ", expected " + expected_ +
                       " with " + std::to_string(fields_.size()) + " elements");
        }
        for (std::size_t i = 0; i < items.size(); ++i)
            slots_[i] = &items[i];
    } else {
        value.fail_type(expected);
    }
}

// Returns fields_.size() when the name is not a field. That sentinel is what the callers test for.
std::size_t Record::index_of(std::string_view field) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i] == field) return i;
    return fields_.size();
}

const Value* Record::find(std::string_view field) const {
    std::size_t i = index_of(field);
    // Null for a name that is not a field, and for a field the value did not supply.
    return i < slots_.size() ? slots_[i] : nullptr;
}

// Example: with fields a, b and c, the array [1,2] makes require("c") fail with "invalid length 2,
// expected … with 3 elements". An object instead gives "missing field `c`".
const Value& Record::require(std::string_view field) const {
    if (const Value* v = find(field)) return *v;
    if (positional_) {
        value_.fail("invalid length " + std::to_string(value_.as_array(expected_).size()) + ", expected " +
                    expected_ + " with " + std::to_string(fields_.size()) + " elements");
    }
    value_.fail("missing field `" + std::string(field) + "`");
}

// ---------------------------------------------------------------------------------------------------------
// Writing

std::string format_f32(float v) {
    // Shortest round-trip digits and exponent, e.g. "1.25e+13" -> digits "125", exponent 13.
    char buf[64];
    // The absolute value is formatted so the sign can come from signbit, which makes -0.0 print as
    // "-0.0".
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::size_t e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits += c;
    int exponent = 0;
    std::string_view exp_text = sci.substr(e_pos + 1);
    if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
    // from_chars does not take a leading '+', so it was stripped, while "-07" parses to -7.
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    std::string out = std::signbit(v) ? "-" : "";
    const int n = static_cast<int>(digits.size());
    // Plain notation for exponents -6 to 12. Examples: 0.00125 (digits "125", exponent -3), 150.0
    // (digits "15", exponent 2) and 12.5 (exponent 1). Outside that range, 1e-7 gives "1.0e-7" and
    // 1.25e13 gives "1.25e+13".
    if (exponent >= -6 && exponent <= 12) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else if (n <= exponent + 1) {
            out += digits;
            out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(exponent + 1));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(exponent + 1));
        }
    } else {
        out += digits[0];
        out += '.';
        out += n > 1 ? digits.substr(1) : "0";
        out += exponent < 0 ? "e-" : "e+";
        out += std::to_string(exponent < 0 ? -exponent : exponent);
    }
    return out;
}

namespace {

void append_quoted(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            std::size_t len = utf8::sequence_length(s, i);
            if (len == 0) {
                out += "\xEF\xBF\xBD"; // U+FFFD for a byte that is not UTF-8
                ++i;
            } else {
                out.append(s.substr(i, len));
                i += len;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
        ++i;
    }
    out += '"';
}

} // namespace

std::string quote(std::string_view s) {
    std::string out;
    append_quoted(out, s);
    return out;
}

// Two spaces per level of nesting.
void Writer::newline_indent(std::size_t depth) {
    out_ += '\n';
    out_.append(2 * depth, ' ');
}

// A value right after a key gets no separator, since key() already wrote one, and a top-level
// value gets none either. Otherwise a comma goes before every element but the first, and pretty
// layout adds a newline and indent.
void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (stack_.empty()) return;
    Level& top = stack_.back();
    if (top.count++ > 0) out_ += ',';
    if (layout_ == Layout::pretty) newline_indent(stack_.size());
}

// Expects an open object. The key counts as the member for comma placement, and it suppresses the
// separator of the value that follows.
Writer& Writer::key(std::string_view name) {
    Level& top = stack_.back();
    if (top.count++ > 0) out_ += ',';
    if (layout_ == Layout::pretty) newline_indent(stack_.size());
    append_quoted(out_, name);
    out_ += layout_ == Layout::pretty ? ": " : ":";
    after_key_ = true;
    return *this;
}

// The bracket is itself a value of its parent, so it gets the parent's separator first.
void Writer::open(char bracket, bool object) {
    before_value();
    out_ += bracket;
    stack_.push_back({object, 0});
}

// An empty container stays "{}" or "[]" even in pretty layout. Otherwise the closing bracket goes
// on its own line at the parent's indent.
void Writer::close(char bracket) {
    std::size_t count = stack_.back().count;
    stack_.pop_back();
    if (count > 0 && layout_ == Layout::pretty) newline_indent(stack_.size());
    out_ += bracket;
}

Writer& Writer::begin_object() {
    open('{', true);
    return *this;
}
Writer& Writer::end_object() {
    close('}');
    return *this;
}
Writer& Writer::begin_array() {
    open('[', false);
    return *this;
}
Writer& Writer::end_array() {
    close(']');
    return *this;
}

Writer& Writer::null() {
    before_value();
    out_ += "null";
    return *this;
}

Writer& Writer::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
    return *this;
}

Writer& Writer::u64(std::uint64_t v) {
    before_value();
    out_ += std::to_string(v);
    return *this;
}

Writer& Writer::i64(std::int64_t v) {
    before_value();
    out_ += std::to_string(v);
    return *this;
}

Writer& Writer::f32(float v) {
    before_value();
    // JSON has no NaN or infinity, so those values are written as null.
    out_ += std::isfinite(v) ? format_f32(v) : "null";
    return *this;
}

Writer& Writer::string(std::string_view s) {
    before_value();
    append_quoted(out_, s);
    return *this;
}

Writer& Writer::optional_string(const std::optional<std::string>& s) {
    return s ? string(*s) : null();
}

} // namespace base::json
