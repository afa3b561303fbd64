// The CLAP wrapper around a minimal plug-in of its own: what the wrapper guarantees whatever plug-in
// it wraps.

#include <clap_abi/ext.h>
#include <framework/clap_wrapper.h>
#include <framework/editor.h>
#include <framework/params.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace {

struct OneParam final : framework::Params {
    framework::BoolParam bypass{"Bypass", false};
    std::vector<framework::ParamEntry> param_map() override { return {{"bypass", &bypass, ""}}; }
};

// An editor whose last frame, run while it is torn down, still reports a parameter change to the host.
struct LateEditor final : framework::Editor {
    framework::GuiContext* context = nullptr;
    framework::Param* param = nullptr;
    bool* destroyed = nullptr;
    std::unique_ptr<framework::EditorWindowHandle> spawn(framework::ParentWindow,
                                                         framework::GuiContext&) override {
        return nullptr;
    }
    void run_top_level(framework::GuiContext&, framework::LogicalSize,
                       const std::function<bool()>&) override {}
    framework::LogicalSize size() const override { return {100, 100}; }
    bool set_scale_factor(float) override { return false; }
    ~LateEditor() override {
        context->begin_gesture(*param);
        context->set_normalized(*param, 1.0f);
        context->end_gesture(*param);
        *destroyed = true;
    }
};

struct PluginWithEditor final : framework::Plugin {
    std::shared_ptr<OneParam> params_ = std::make_shared<OneParam>();
    std::unique_ptr<framework::Editor> editor_;
    std::shared_ptr<framework::Params> params() const override { return params_; }
    std::unique_ptr<framework::Editor> editor() override { return std::move(editor_); }
    bool initialize(const framework::AudioIOLayout&, const framework::BufferConfig&) override { return true; }
    void reset() noexcept override {}
    framework::ProcessStatus process(const framework::Buffer&, std::span<const framework::AuxBuffer>,
                                     const framework::Transport&) noexcept override {
        return framework::ProcessStatus::normal;
    }
};

constexpr std::array<framework::AudioIOLayout, 1> stereo{{{2, 2, {}, {}}}};
constexpr framework::PluginInfo info{.name = "Test",
                                     .vendor = "Tests",
                                     .url = "",
                                     .version = "1.0",
                                     .clap_id = "test.wrapper",
                                     .clap_description = "",
                                     .clap_manual_url = "",
                                     .clap_support_url = std::nullopt,
                                     .clap_features = {},
                                     .audio_io_layouts = stereo};

// The editor goes first when the instance ends: whatever it still reports reaches a whole wrapper
// (under AddressSanitizer a report into an already destroyed gesture queue fails here).
TEST(ClapWrapper, EditorIsDestroyedBeforeTheWrapperItReportsTo) {
    framework::ClapDescriptor descriptor(info);
    auto plugin = std::make_unique<PluginWithEditor>();
    PluginWithEditor& raw = *plugin;
    const clap_plugin_t* clap =
        framework::create_clap_plugin(nullptr, descriptor.get(), info, std::move(plugin));
    ASSERT_NE(clap, nullptr);
    bool destroyed = false;
    auto editor = std::make_unique<LateEditor>();
    editor->context = framework::clap_gui_context(clap);
    editor->param = &raw.params_->bypass;
    editor->destroyed = &destroyed;
    raw.editor_ = std::move(editor);
    ASSERT_TRUE(clap->init(clap)); // the wrapper takes the editor
    EXPECT_EQ(raw.editor_, nullptr);
    clap->destroy(clap);
    EXPECT_TRUE(destroyed);
}

} // namespace
