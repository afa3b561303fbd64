// A process of its own that saves layout presets into the configuration directory's layouts.json, as a
// second editor would: waits until descriptor 3 reaches its end (the test lets every writer go at once),
// then saves "<prefix>-0" .. "<prefix>-<count - 1>" one by one, each tried once and, while the file is
// locked, tried again after a moment (as the editor does on its next frame). Exits 0 when every save
// succeeded.
//
//     tonvik_core_preset_writer <prefix> <count>

#include "tonvik_core/config.h"
#include "tonvik_core/file.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <unistd.h>

int main(int argc, char** argv) {
    using namespace tonvik_core::config;
    using tonvik_core::state::LayoutState;
    constexpr std::chrono::milliseconds no_wait{0};
    if (argc != 3) return 2;
    std::vector<LayoutPreset> shown = tonvik_core::config::load_layout_presets();
    std::vector<PresetChange> unsaved;
    char c;
    while (::read(3, &c, 1) > 0) {
    }
    const int count = std::stoi(argv[2]);
    for (int i = 0; i < count; ++i) {
        const std::string name = std::string(argv[1]) + "-" + std::to_string(i);
        std::error_code error = save_preset_change(shown, unsaved, PresetSave{name, LayoutState()}, no_wait);
        while (error == tonvik_core::file::lock_held_elsewhere()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            error = save_preset_changes(shown, unsaved, no_wait);
        }
        if (error) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), error.message().c_str());
            return 1;
        }
    }
    return 0;
}
