// The device panel's lists from a real PulseAudio server of the test's own.

#include "servers.h"

#include <tonvik_plugin/standalone/devices.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace tonvik_plugin::standalone;

// The panel's device lists from a real PulseAudio server: its null sink is an output, and the sink's
// monitor an input.
TEST(DevicePanelPulse, ListsComeFromTheAudioServer) {
    tonvik_test::PulseServer pulse;
    ASSERT_TRUE(pulse.ready());
    const DeviceNames names = query_device_names();
    EXPECT_NE(std::find(names.outputs.begin(), names.outputs.end(), pulse.sink()), names.outputs.end());
    EXPECT_NE(std::find(names.inputs.begin(), names.inputs.end(), pulse.sink() + ".monitor"),
              names.inputs.end());
}

} // namespace
