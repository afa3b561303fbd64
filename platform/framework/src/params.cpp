/*
 * Implements parameters whose value is a normalized float in [0, 1], held only on one of
 * `step_count` + 1 evenly spaced steps. `plain_of` turns a normalized value into a step index and
 * `normalized_of` turns an index back, each clamping and falling back to the default on NaN.
 * `set_normalized` stores through both, so the stored value always lies on a step. Enumeration and
 * boolean parameters build on this and add conversion to and from display text.
 */
#include "framework/params.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace framework {

namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

} // namespace

Param::Param(std::string name, ParamKind kind, std::uint32_t step_count, float default_normalized)
    : name_(std::move(name))
    , kind_(kind)
    , step_count_(step_count)
    , default_(default_normalized)
    , value_(default_normalized) {}

void Param::set_normalized(float value) noexcept {
    // A NaN value is ignored and leaves the current value in place.
    if (std::isnan(value)) return;
    // The round trip snaps to the nearest step: with 3 steps, 0.4 gives lround(1.2) = 1 and is
    // stored as 1/3.
    value_.store(normalized_of(plain_of(value)), std::memory_order_relaxed);
}

std::int32_t Param::plain_of(float normalized) const noexcept {
    if (std::isnan(normalized)) normalized = default_;
    float clamped = std::clamp(normalized, 0.0f, 1.0f);
    // With 4 steps, 0.6 clamps to 0.6 and rounds 2.4 to index 2.
    return static_cast<std::int32_t>(std::lround(clamped * static_cast<float>(step_count_)));
}

float Param::normalized_of(double plain) const noexcept {
    // A zero step count would divide by zero below, so it yields the default instead.
    if (step_count_ == 0 || std::isnan(plain)) return default_;
    double index = std::clamp(std::round(plain), 0.0, static_cast<double>(step_count_));
    return static_cast<float>(index / step_count_);
}

// The step count is one less than the number of variants, so default index 1 of three variants
// gives a default of 0.5.
EnumParam::EnumParam(std::string name, std::vector<std::string> variants, std::int32_t default_index)
    : Param(std::move(name), ParamKind::enumeration, static_cast<std::uint32_t>(variants.size() - 1),
            static_cast<float>(default_index) / static_cast<float>(variants.size() - 1))
    , variants_(std::move(variants)) {}

std::string EnumParam::text_of(float normalized) const {
    // `plain_of` clamps to [0, step_count], so the index stays within the variants.
    return variants_[plain_of(normalized)];
}

std::optional<float> EnumParam::normalized_from_text(std::string_view text) const {
    // Matching trims surrounding whitespace and ignores case; the first variant that matches wins.
    text = trimmed(text);
    for (std::size_t i = 0; i < variants_.size(); ++i)
        if (equals_ignoring_case(text, variants_[i])) return normalized_of(static_cast<double>(i));
    return std::nullopt;
}

BoolParam::BoolParam(std::string name, bool default_value)
    : Param(std::move(name), ParamKind::boolean, 1, default_value ? 1.0f : 0.0f) {}

std::string BoolParam::text_of(float normalized) const {
    return plain_of(normalized) != 0 ? "On" : "Off";
}

std::optional<float> BoolParam::normalized_from_text(std::string_view text) const {
    text = trimmed(text);
    // Only these words are accepted, in any case; any other text gives no value.
    for (std::string_view on : {"on", "true", "1"})
        if (equals_ignoring_case(text, on)) return 1.0f;
    for (std::string_view off : {"off", "false", "0"})
        if (equals_ignoring_case(text, off)) return 0.0f;
    return std::nullopt;
}

} // namespace framework
