/*
 * Converts between reference targets and the editor's text drafts. A draft starts blank, as a
 * copy, or as an edit of a target. Its number fields are accepted only as finite plain decimals,
 * read in the "C" locale. A save builds a user target with a unique slug id, selects it and queues
 * an Upsert, while a delete queues a Delete. It also formats numbers for the fields, and for list
 * rows fitted into a given width.
 */
#include "tonvik_ui/panels/target_editor.h"

#include "text.h"

#include <base/decimals.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace tonvik_ui::panels {
namespace {

using tonvik_targets::model::Ceiling;
using tonvik_targets::model::Center;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Whether `s` is: sign? (digits with an optional "." among or after them, at least one digit)
// (("e" | "E") sign? digits)?
bool is_decimal(std::string_view s) {
    std::size_t i = 0;
    // An optional sign at the start.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    for (; i < s.size() && is_digit(s[i]); ++i)
        ++digits;
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && is_digit(s[i]); ++i)
            ++digits;
    }
    // A sign or "." with no digits is rejected, while "5." and ".5" both pass.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        const std::size_t exponent_start = i;
        while (i < s.size() && is_digit(s[i]))
            ++i;
        // An exponent marker needs at least one digit after it, so "1e" and "1e+" fail.
        if (i == exponent_start) return false;
    }
    // Any trailing character rejects the text, for example "1.5x" or "1 ".
    return i == s.size();
}

// The nearest 32-bit float of a text is_decimal accepted: infinite beyond the float range, zero or
// subnormal below it. Read in the "C" locale, whatever locale the process has set.
float decimal_value(const std::string& s) {
    // The locale object is created on the first call and kept for the rest of the process.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtof_l(s.c_str(), nullptr, c_locale);
}

void fill_from(TargetDraft& draft, const ReferenceTarget& target) {
    // A missing value becomes an empty field.
    draft.lufs_text = target.lufs ? float_text(*target.lufs) : std::string();
    draft.true_peak_text = target.true_peak_max_dbtp ? float_text(*target.true_peak_max_dbtp) : std::string();
    draft.notes = target.notes;
    if (const auto* center = std::get_if<Center>(&target.mode)) {
        draft.mode = TargetDraft::Mode::Center;
        draft.tolerance_lu = center->tolerance_lu;
    } else {
        draft.mode = TargetDraft::Mode::Ceiling;
        // Ceiling carries no tolerance, so the draft gets 1.0 for it.
        draft.tolerance_lu = 1.0f;
    }
}

bool id_taken(std::string_view id, std::span<const ReferenceTarget> targets) {
    return std::any_of(targets.begin(), targets.end(), [&](const ReferenceTarget& t) { return t.id == id; });
}

bool is_alphanumeric(UChar32 c) {
    // Letters are found through the Unicode Alphabetic property, and digits and other numbers
    // through their general category.
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string formatted(const char* format, float value) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<double>(value));
    return text;
}

} // namespace

// Only the two number texts are set; every other field keeps its default.
TargetDraft new_target_draft() {
    TargetDraft draft;
    draft.lufs_text = "-14";
    draft.true_peak_text = "-1";
    return draft;
}

TargetDraft copy_target_draft(const ReferenceTarget& target) {
    TargetDraft draft;
    // No editing_id is set, so saving the copy creates a new target with its own id.
    draft.name = target.name + " (copy)";
    fill_from(draft, target);
    return draft;
}

TargetDraft edit_target_draft(const ReferenceTarget& target) {
    TargetDraft draft;
    // Keeping the id makes a save replace this target instead of adding a new one.
    draft.editing_id = target.id;
    draft.name = target.name;
    fill_from(draft, target);
    return draft;
}

NumberField parse_number_field(std::string_view field) {
    const std::string trimmed = text::trim(field);
    // An empty field returns the default NumberField, which is not the invalid {false, nullopt}
    // returned below.
    if (trimmed.empty()) return {};
    // Words such as "inf" and "nan" are not accepted at all: targets.json can hold only finite numbers.
    if (!is_decimal(trimmed)) return {false, std::nullopt};
    const float value = decimal_value(trimmed);
    // Text such as "1e39" passes is_decimal but overflows the float to infinity, so it is refused
    // here.
    if (!std::isfinite(value)) return {false, std::nullopt};
    return {true, value};
}

std::string target_id_slug(std::string_view name) {
    // Runs of characters that are not alphanumeric become one dash, and leading or trailing runs
    // become none: "  My Mix!! v2 " gives "my-mix-v2".
    const std::string lower = text::to_lower(text::trim(name));
    std::string slug;
    bool dash_pending = false;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(lower.size());) {
        const std::int32_t start = i;
        UChar32 c = 0;
        // U8_NEXT moves i past one code point, and on a malformed sequence it gives c below zero,
        // which is treated as a separator.
        U8_NEXT(lower.data(), i, static_cast<std::int32_t>(lower.size()), c);
        if (c < 0 || !is_alphanumeric(c)) {
            dash_pending = !slug.empty();
            continue;
        }
        if (dash_pending) slug += '-';
        dash_pending = false;
        // The code point's own bytes are copied unchanged.
        slug.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    // A name with no letters or digits, such as "!!!", gets the id "target".
    return slug.empty() ? std::string("target") : slug;
}

std::string new_target_id(std::string_view name, std::span<const ReferenceTarget> targets) {
    const std::string base = target_id_slug(name);
    if (!id_taken(base, targets)) return base;
    // The base is tried first, then "-2", "-3" and so on, so if "my-mix" is taken the result is
    // "my-mix-2"; the list is finite, so some number is always free.
    for (std::size_t n = 2;; ++n) {
        std::string id = base + "-" + std::to_string(n);
        if (!id_taken(id, targets)) return id;
    }
}

bool save_target_draft(std::optional<TargetDraft>& draft, std::span<const ReferenceTarget> targets,
                       std::vector<TargetEdit>& edits, tonvik_core::state::TargetRef& selected) {
    if (!draft) return false;
    const NumberField lufs = parse_number_field(draft->lufs_text);
    const NumberField true_peak = parse_number_field(draft->true_peak_text);
    // On failure the draft stays open, holding an error message.
    if (!lufs.valid || !true_peak.valid) {
        draft->error = numbers_message;
        return false;
    }
    std::string name = text::trim(draft->name);
    if (name.empty()) {
        draft->error = empty_name_message;
        return false;
    }
    ReferenceTarget target;
    // Only a new draft gets a fresh id; an edit keeps its own.
    target.id = draft->editing_id.empty() ? new_target_id(name, targets) : draft->editing_id;
    target.name = std::move(name);
    target.lufs = lufs.value;
    if (draft->mode == TargetDraft::Mode::Center) {
        target.mode = Center{draft->tolerance_lu};
    } else {
        target.mode = Ceiling{};
    }
    target.true_peak_max_dbtp = true_peak.value;
    target.notes = text::trim(draft->notes);
    target.source = "user";
    target.builtin = false;

    // The saved target becomes the selection, and the draft is cleared only on success.
    selected = tonvik_core::state::TargetRef::user(target.id);
    edits.push_back({TargetEdit::Upsert{std::move(target)}});
    draft.reset();
    return true;
}

void delete_target(const ReferenceTarget& target, std::vector<TargetEdit>& edits) {
    edits.push_back({TargetEdit::Delete{target.id}});
}

std::string float_text(float value) {
    // -0 compares equal to 0, so this assignment turns it into +0.
    if (value == 0.0f) value = 0.0f; // a stored -0 is shown as 0
    char text[64];
    // The fixed format gives the shortest text that reads back to the same float, for example 0.1f
    // gives "0.1"; if it fails, the text falls back to %g.
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (result.ec != std::errc()) return formatted("%g", value);
    return std::string(text, result.ptr);
}

std::string target_list_numbers(const ReferenceTarget& target) {
    // LUFS is shown with no decimals and true peak with one; a missing value is shown as a dash.
    const std::string lufs = target.lufs ? base::decimals(*target.lufs, 0) : std::string("—");
    const std::string peak =
        target.true_peak_max_dbtp ? base::decimals(*target.true_peak_max_dbtp, 1) : std::string("—");
    return lufs + " / " + peak;
}

TargetRowTexts target_row_texts(const ReferenceTarget& target, float room, float spacing,
                                const ui::TextWidth& name_width, const ui::TextWidth& numbers_width) {
    const std::string numbers = target_list_numbers(target);
    TargetRowTexts row;
    // The name gets the room left after the full numbers and one spacing, then the numbers are
    // fitted into what the name leaves: with a room of 200, a spacing of 8 and numbers 60 wide,
    // the name must fit in 132.
    row.name = base::text::fit(target.name, room - spacing - numbers_width(numbers), name_width);
    const float taken = row.name.empty() ? 0.0f : name_width(row.name) + spacing;
    row.numbers = base::text::fit(numbers, room - taken, numbers_width);
    return row;
}

} // namespace tonvik_ui::panels
