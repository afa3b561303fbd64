#pragma once
// Parameters as the hosts and the editor see them, and the parameter set of a plug-in.
//
// A parameter's value lives in one atomic as a normalised value in 0 ... 1, so the audio thread reads
// it lock-free while the host or the editor writes it. Stepped parameters hold only their step
// values: plain value = index = round(normalised × step_count).

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

// How a parameter's value is stored in the state document: {"i32": index} or {"bool": b}.
enum class ParamKind { enumeration, boolean };

class Param {
public:
    virtual ~Param() = default;
    Param(const Param&) = delete;
    Param& operator=(const Param&) = delete;

    std::string_view name() const noexcept { return name_; }
    ParamKind kind() const noexcept { return kind_; }
    std::uint32_t step_count() const noexcept { return step_count_; } // 0 would be continuous

    // any thread
    float normalized() const noexcept { return value_.load(std::memory_order_relaxed); }
    float default_normalized() const noexcept { return default_; }
    // Stores the value, clamped to 0 ... 1 and snapped to the nearest step; NaN is ignored. any thread
    void set_normalized(float value) noexcept;

    // Plain value: the step index of a stepped parameter.
    std::int32_t plain() const noexcept { return plain_of(normalized()); }
    std::int32_t plain_of(float normalized) const noexcept;
    float normalized_of(double plain) const noexcept;

    // Display texts. GUI or main thread (they allocate).
    virtual std::string text_of(float normalized) const = 0;
    virtual std::optional<float> normalized_from_text(std::string_view text) const = 0;

protected:
    Param(std::string name, ParamKind kind, std::uint32_t step_count, float default_normalized);

private:
    std::string name_;
    ParamKind kind_;
    std::uint32_t step_count_;
    float default_;
    std::atomic<float> value_;
};

// A choice among named variants, exchanged by index.
class EnumParam final : public Param {
public:
    EnumParam(std::string name, std::vector<std::string> variants, std::int32_t default_index);
    std::int32_t index() const noexcept { return plain(); } // any thread
    const std::vector<std::string>& variants() const noexcept { return variants_; }
    std::string text_of(float normalized) const override;
    std::optional<float> normalized_from_text(std::string_view text) const override;

private:
    std::vector<std::string> variants_;
};

class BoolParam final : public Param {
public:
    BoolParam(std::string name, bool default_value);
    bool value() const noexcept { return plain() != 0; }  // any thread
    std::string text_of(float normalized) const override; // "On" / "Off"
    std::optional<float> normalized_from_text(std::string_view text) const override;
};

struct ParamEntry {
    std::string id;    // stable identifier, stored in the host's project
    Param* param;      // owned by the parameter set
    std::string group; // empty: top level
};

// A plug-in's parameter set: its parameters and its persisted fields (values that travel in the
// host's project but are not host parameters).
class Params {
public:
    virtual ~Params() = default;
    // The parameters in the order the host lists them. main thread
    virtual std::vector<ParamEntry> param_map() = 0;
    // The persisted fields as JSON texts keyed by field name. main thread
    virtual std::map<std::string, std::string> serialize_fields() const { return {}; }
    // Restores persisted fields; a field that does not read keeps its value. main thread
    virtual void deserialize_fields(const std::map<std::string, std::string>& fields) { (void)fields; }
};

// Where an editor's parameter changes, resize requests and unsaved changes go: the CLAP wrapper turns
// them into host gestures, host resize requests and the host's "state changed" notice; the standalone
// host just sets the value and resizes its window.
class GuiContext {
public:
    virtual ~GuiContext() = default;
    virtual void begin_gesture(Param& param) = 0;
    virtual void set_normalized(Param& param, float normalized) = 0;
    virtual void end_gesture(Param& param) = 0;
    // Asks the host to give the editor window the editor's current size(). True when the request was
    // passed on or granted (a CLAP host hears it from its main thread shortly after, or at once where
    // the host has no way to run code on its main thread); false when the host cannot resize the window
    // or refused, and the editor then keeps its size. The editor's own thread; never waits on the
    // host's main thread.
    virtual bool request_resize() { return true; }
    // The user changed something the host saves with the project (a persisted field): the host is told
    // from its main thread; many calls before that become one notice. The editor's own thread; cheap
    // enough for every frame.
    virtual void mark_dirty() {}
};

// The editor's way to change a parameter (begin, set any number of times, end) and to report other
// unsaved changes. GUI thread
class ParamSetter {
public:
    explicit ParamSetter(GuiContext& context)
        : context_(&context) {}
    void begin_set_parameter(Param& param) const { context_->begin_gesture(param); }
    void set_parameter_normalized(Param& param, float normalized) const {
        context_->set_normalized(param, normalized);
    }
    void end_set_parameter(Param& param) const { context_->end_gesture(param); }
    // The user changed a persisted field: the host is told its project has unsaved changes.
    void mark_dirty() const { context_->mark_dirty(); }

private:
    GuiContext* context_;
};

// A context without a host: values are set directly, resizes always granted (standalone).
class DirectGuiContext final : public GuiContext {
public:
    void begin_gesture(Param&) override {}
    void set_normalized(Param& param, float normalized) override { param.set_normalized(normalized); }
    void end_gesture(Param&) override {}
};

} // namespace framework
