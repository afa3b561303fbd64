#pragma once
// The reference-target editor's rules: the form's draft, how it starts, its validation and the target it
// saves, the id of a new target, and the number formats of the target list. GUI thread (pure apart from the
// records handed in, so any thread may call them).

#include "tonvik_ui/panels/dashboard.h"
#include "tonvik_ui/text_fit.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tonvik_ui::panels {

// The form's state, kept in the GUI context's temporary memory (never saved).
struct TargetDraft {
    enum class Mode { Ceiling, Center };

    std::string editing_id;     // the user target being edited; empty for a new target or a copy
    std::string name;           // Name field
    std::string lufs_text;      // LUFS field, as typed
    std::string true_peak_text; // True peak field, as typed
    std::string notes;          // Notes field
    std::string error;          // the last validation message; empty when none
    float tolerance_lu = 1.0f;  // LU, the Center mode's tolerance; kept while Ceiling is chosen
    Mode mode = Mode::Ceiling;

    bool operator==(const TargetDraft&) const = default;
};

inline constexpr float min_tolerance_lu = 0.1f; // the tolerance drag value's range
inline constexpr float max_tolerance_lu = 6.0f;
inline constexpr std::string_view numbers_message = "LUFS / true peak must be numbers (or empty)";
inline constexpr std::string_view empty_name_message = "name must not be empty";

// "New target…": LUFS "-14", true peak "-1", tolerance 1.0, Ceiling.
TargetDraft new_target_draft();
// "copy" of a target: its values, the name followed by " (copy)", no id (saving makes a new one).
TargetDraft copy_target_draft(const ReferenceTarget& target);
// "edit" of a user target: its values and its id.
TargetDraft edit_target_draft(const ReferenceTarget& target);

// A number field's content.
struct NumberField {
    bool valid = true;          // false: not a finite number
    std::optional<float> value; // none for an empty field
};
// Reads a LUFS or true-peak field, trimmed of surrounding white space: empty, or an optional sign, digits
// with an optional decimal point (at least one digit), an optional exponent. Words such as "inf" and "nan",
// and numbers beyond the 32-bit float range, are refused: they cannot be stored in targets.json.
NumberField parse_number_field(std::string_view text);

// The id of a new target named `name` (trimmed): lower-cased (full Unicode mapping), every character that is
// neither alphabetic nor numeric replaced by "-", runs of "-" and the ends cut, "target" when nothing is
// left.
std::string target_id_slug(std::string_view name);
// target_id_slug(name), or with "-2", "-3", ... the first that no target of `targets` uses.
std::string new_target_id(std::string_view name, std::span<const ReferenceTarget> targets);

// "Save": validates the draft (numbers first, then the name). On failure sets `draft->error` and emits
// nothing; on success appends TargetEdit::Upsert of the user target to `edits`, selects it in `selected`
// and drops the draft. Returns whether it saved. Does nothing without a draft.
bool save_target_draft(std::optional<TargetDraft>& draft, std::span<const ReferenceTarget> targets,
                       std::vector<TargetEdit>& edits, tonvik_core::state::TargetRef& selected);

// A row's "delete": appends TargetEdit::Delete at once; the draft and the selection are left alone.
void delete_target(const ReferenceTarget& target, std::vector<TargetEdit>& edits);

// A float as the shortest decimal that reads back as the same 32-bit float, no fraction for whole values
// ("-14", "-0.3").
std::string float_text(float value);
// The list's numbers: the loudness with no decimals, " / ", the true-peak ceiling with one decimal, "—" for
// an absent value ("-14 / -1.0", "— / -0.3").
std::string target_list_numbers(const ReferenceTarget& target);

// A list row's name and numbers within `room` (from the row's start to a gap before its buttons), `spacing`
// apart: the name is shortened with "…" first, so the numbers stay whole while there is room for them.
struct TargetRowTexts {
    std::string name, numbers;
};
TargetRowTexts target_row_texts(const ReferenceTarget& target, float room, float spacing,
                                const ui::TextWidth& name_width, const ui::TextWidth& numbers_width);

} // namespace tonvik_ui::panels
