// Feeds arbitrary sample values (NaN, infinities, huge and subnormal numbers), sample rates and calls to the
// engine and a spectrum bank: nothing may crash, trip a sanitizer or break the queue's bounds.
#include "tonvik_dsp/engine.h"
#include "tonvik_dsp/spectrum.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tonvik_dsp::engine::MeasurementEngine engine(48000.0);
    tonvik_dsp::spectrum::AnalyserBank bank({64, 0.8f, -100.0f, -30.0f, static_cast<std::uint8_t>(size & 1)});
    std::vector<float> left, right, out(32);
    std::size_t pos = 0;
    auto next_double = [&](double& v) {
        if (pos + sizeof v > size) return false;
        std::memcpy(&v, data + pos, sizeof v);
        pos += sizeof v;
        return true;
    };
    while (pos < size) {
        const std::uint8_t op = data[pos++];
        double a = 0.0, b = 0.0;
        switch (op % 8) {
        case 0: // a sample rate, kept to rates that make the remaining input run in reasonable time
            if (!next_double(a)) break;
            engine.set_sample_rate(a > 1e6 ? 1e6 : a);
            break;
        case 1:
            engine.reset_loudness();
            break;
        case 2: {
            std::size_t popped = 0;
            while (engine.pop_snapshot())
                ++popped;
            if (popped > 16) std::abort();
            break;
        }
        case 3:
            (void)engine.snapshot();
            break;
        case 4: // the spectrum view of what was fed
            bank.push_frames(left, right);
            left.clear();
            right.clear();
            bank.frequency_data_db(static_cast<std::uint8_t>(op / 8 % 5), out);
            break;
        default: { // one frame, repeated a few times so blocks and snapshots fall due
            if (!next_double(a) || !next_double(b)) break;
            const int repeat = 1 + (op >> 3) * 97;
            for (int i = 0; i < repeat; ++i)
                engine.process_frame(a, b);
            left.push_back(static_cast<float>(a));
            right.push_back(static_cast<float>(b));
            break;
        }
        }
    }
    return 0;
}
