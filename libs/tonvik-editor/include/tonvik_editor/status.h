#pragma once
// The bottom bar's transient status line and how long its messages stay.

#include <string>

namespace tonvik_editor {

// How long a message stays on the status line: a failure or a notice, and an export's "saved …".
inline constexpr float message_seconds = 6.0f;
inline constexpr float saved_seconds = 5.0f;

// One message; a new one replaces the current one at once.
struct StatusMessage {
    std::string text;
    float seconds_left = 0; // counted down by the time step of each frame after the first that draws it
    // Whether a frame has drawn it yet. The time step of that first frame may hold the wait that raised the
    // message (a save that waited seconds for a lock), so it is not counted.
    bool drawn = false;
};

} // namespace tonvik_editor
