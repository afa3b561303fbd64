// Hands gathered input to Dear ImGui, which samples input once per frame: a key or button that changes
// twice within one frame would lose a change, so each frame takes events only up to the first one that
// touches a key, button or modifier already changed in it; the rest wait for the next frame.
#include "editor_window.h"

#include <cfloat>
#include <set>

namespace window_host {

namespace {

enum Slot : int { modifier_base = 1000, button_base = 2000, pointer_moved = 3000 };

void set_modifiers(ImGuiIO& io, const Modifiers& m) {
    io.KeyCtrl = m.ctrl || m.command;
    io.KeyShift = m.shift;
    io.KeyAlt = m.alt;
    io.KeySuper = m.mac_cmd;
}

} // namespace

void feed_input(RawInput& input, ImGuiIO& io, float wheel_points_per_line) {
    std::set<int> changed;
    bool button_changed = false;
    // A modifier that differs from what the toolkit has now counts as a change of that modifier.
    auto modifier_changes = [&io](const Modifiers& m, std::set<int>& out) {
        if (io.KeyCtrl != (m.ctrl || m.command)) out.insert(modifier_base + 0);
        if (io.KeyShift != m.shift) out.insert(modifier_base + 1);
        if (io.KeyAlt != m.alt) out.insert(modifier_base + 2);
        if (io.KeySuper != m.mac_cmd) out.insert(modifier_base + 3);
    };
    auto clashes = [&changed](const std::set<int>& slots) {
        for (int s : slots)
            if (changed.count(s)) return true;
        return false;
    };

    std::size_t taken = 0;
    for (; taken < input.events.size(); ++taken) {
        const InputEvent& event = input.events[taken];
        std::set<int> slots;
        if (const auto* k = std::get_if<KeyInput>(&event)) {
            modifier_changes(k->modifiers, slots);
            if (io.KeysDown[int(k->key)] != k->pressed) slots.insert(int(k->key));
            if (clashes(slots)) break;
            set_modifiers(io, k->modifiers);
            io.KeysDown[int(k->key)] = k->pressed;
        } else if (const auto* t = std::get_if<TextInput>(&event)) {
            io.AddInputCharactersUTF8(t->text.c_str());
        } else if (const auto* p = std::get_if<PointerMovedInput>(&event)) {
            // A move after a button change in this frame would move the click: it waits.
            if (button_changed) break;
            io.MousePos = ImVec2(p->x, p->y);
        } else if (const auto* b = std::get_if<PointerButtonInput>(&event)) {
            const int index = b->button == PointerButton::Primary     ? 0
                              : b->button == PointerButton::Secondary ? 1
                                                                      : 2;
            modifier_changes(b->modifiers, slots);
            slots.insert(button_base + index);
            if (clashes(slots)) break;
            set_modifiers(io, b->modifiers);
            io.MousePos = ImVec2(b->x, b->y);
            io.MouseDown[index] = b->pressed;
            button_changed = true;
        } else if (const auto* w = std::get_if<WheelInput>(&event)) {
            modifier_changes(w->modifiers, slots);
            if (clashes(slots)) break;
            set_modifiers(io, w->modifiers);
            const float scale =
                w->unit == WheelUnit::Line ? 1.0f : 1.0f / std::max(wheel_points_per_line, 1.0f);
            io.MouseWheel += w->y * scale;
            io.MouseWheelH += w->x * scale;
        } else if (std::holds_alternative<PointerGoneInput>(event)) {
            if (button_changed) break;
            io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        } else if (const auto* f = std::get_if<FocusInput>(&event)) {
            io.AddFocusEvent(f->focused);
        }
        for (int s : slots)
            changed.insert(s);
    }
    input.events.erase(input.events.begin(), input.events.begin() + std::ptrdiff_t(taken));
}

} // namespace window_host
