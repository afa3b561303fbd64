// The views' state as plain code: ingest and reset_history without a window.
#include "tonvik_ui/modules.h"
#include "tonvik_ui/samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace {

using tonvik_dsp::engine::MeterSnapshot;
using tonvik_ui::modules::ClockSlot;
using tonvik_ui::modules::Modules;
using tonvik_ui::samples::SampleHistory;
using tonvik_ui::samples::StereoFrame;

// These stand for "no reading" throughout: a fresh Modules holds -inf in its spectra, holds, clock
// slots and waterfall rows, and NaN or infinite inputs are fed in to check that the views stay in
// range.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
// Every test feeds this rate unless it says otherwise. With 4096-frame calls it gives bins 48000 /
// 4096 = 11.72 Hz wide, which is where the bin and band numbers below come from.
constexpr double rate = 48000.0;

// Modules is large (the waterfall and clock tables live inside it); keep it off the stack.
std::unique_ptr<Modules> fresh() {
    return std::make_unique<Modules>();
}

// Both channels get the same sample, so the left and right spectra must match exactly. The phase
// is computed in double from the absolute frame index start + i, so a later call with start = n
// continues the wave without a jump.
std::vector<StereoFrame> sine(double hz, std::size_t n, float amplitude = 0.5f, std::size_t start = 0) {
    std::vector<StereoFrame> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float x = amplitude * static_cast<float>(std::sin(2 * M_PI * hz * double(start + i) / rate));
        v[i] = {x, x};
    }
    return v;
}

// Deterministic noise, so every bin of the spectrum holds a different level.
std::vector<StereoFrame> noise(std::size_t n) {
    std::vector<StereoFrame> v(n);
    // A fixed seed means the same sequence on every run. s is unsigned, so the multiply-add wraps
    // modulo 2^32, which makes this a linear congruential generator.
    std::uint32_t s = 987654321u;
    for (auto& f : v) {
        s = s * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a value in [0, 1). Shifting by -0.5 and scaling by
        // 0.5 gives [-0.25, 0.25). The right channel is -0.5 times the left, so the two channels
        // differ.
        const float x = (static_cast<float>(s >> 8) / 16777216.0f - 0.5f) * 0.5f;
        f = {x, -0.5f * x};
    }
    return v;
}

// Only short-term loudness and the two true peaks are set; every other field keeps MeterSnapshot's
// default. The default peaks make the left the larger one (-1 against -3).
MeterSnapshot loudness(float short_term, float tp_l = -1.0f, float tp_r = -3.0f) {
    MeterSnapshot s;
    s.short_term = short_term;
    s.tp_l = tp_l;
    s.tp_r = tp_r;
    return s;
}

// An empty call still counts as a call for every per-call rhythm checked below: the peak holds'
// fall, the spectrogram column, the waterfall parity and the bit-lane fade.
void ingest_empty(Modules& m, int calls = 1) {
    for (int i = 0; i < calls; ++i)
        m.ingest({}, MeterSnapshot{}, rate, std::nullopt);
}

TEST(Modules, ConstructionGivesEmptyViewsAndTheFixedColourMap) {
    auto m = fresh();
    EXPECT_EQ(m->spectrum_db.size(), 2048u);
    EXPECT_EQ(m->spectrum_peak_db.size(), 2048u);
    EXPECT_EQ(m->spectrum_left_db.size(), 2048u);
    EXPECT_EQ(m->spectrum_right_db.size(), 2048u);
    EXPECT_EQ(m->spectrum_db.front(), -inf);
    EXPECT_EQ(m->bands[30], -inf);
    EXPECT_EQ(m->waveform.size(), 4096u);
    EXPECT_TRUE(m->waterfall_full_upload);
    EXPECT_EQ(m->waterfall_history[47][63], -inf);
    EXPECT_EQ(m->loudness_clock[239].short_term, -inf);
    EXPECT_EQ(m->level_hold[3], -inf);
    EXPECT_EQ(m->sample_rate, 48000.0);
    EXPECT_FALSE(m->transport_position.has_value());
    // The colour map's ends: x = 0 and x = 1 of its OKLCH ramp.
    EXPECT_EQ(m->spectro_lut[0], tonvik_ui::theme::oklch(0.16f, 0.03f, 215.0f));
    // The far end of the ramp is the start plus the full span: lightness 0.16 + 0.62 = 0.78,
    // chroma 0.03 + 0.12 = 0.15, hue 215 - 130 = 85.
    EXPECT_EQ(m->spectro_lut[255], tonvik_ui::theme::oklch(0.16f + 0.62f, 0.03f + 0.12f, 215.0f - 130.0f));
    // Three 8-bit channels add up to at most 765, so a sum under 120 is near black.
    EXPECT_LT(m->spectro_lut[0].r + m->spectro_lut[0].g + m->spectro_lut[0].b, 120); // dark
    EXPECT_GT(m->spectro_lut[255].r, m->spectro_lut[255].b);                         // warm
}

TEST(Modules, TransportIsStoredAsGiven) {
    auto m = fresh();
    // The rate and the position are replaced on each call; nullopt clears a position given earlier
    // instead of keeping it.
    m->ingest({}, MeterSnapshot{}, 44100.0, 12.5);
    EXPECT_EQ(m->sample_rate, 44100.0);
    EXPECT_EQ(m->transport_position, 12.5);
    m->ingest({}, MeterSnapshot{}, 96000.0, std::nullopt);
    EXPECT_EQ(m->sample_rate, 96000.0);
    EXPECT_FALSE(m->transport_position.has_value());
}

TEST(Modules, SineLandsInItsBinOfEverySpectrum) {
    auto m = fresh();
    const auto frames = sine(1000.0, 4096); // bins are 48000 / 4096 = 11.72 Hz wide: 1 kHz is bin 85
    for (int i = 0; i < 10; ++i)
        m->ingest(frames, MeterSnapshot{}, rate, std::nullopt);
    for (const std::vector<float>* s : {&m->spectrum_db, &m->spectrum_left_db, &m->spectrum_right_db})
        EXPECT_EQ(std::max_element(s->begin(), s->end()) - s->begin(), 85);
    // Identical samples on both channels give bit-identical left and right levels, so exact
    // equality is expected.
    EXPECT_EQ(m->spectrum_left_db[85], m->spectrum_right_db[85]);
    // The 31 bands: 1 kHz falls into band 17 (884 Hz .. 1104 Hz).
    EXPECT_EQ(std::max_element(m->bands.begin(), m->bands.end()) - m->bands.begin(), 17);
    // The band's value is the very value of its loudest bin, with no averaging, as
    // BandsTakeTheLoudestBinOfTheirRange checks over whole ranges.
    EXPECT_EQ(m->bands[17], m->spectrum_db[85]);
}

TEST(Modules, PeakHoldsRiseAtOnceAndFallAFixedStepPerCall) {
    auto m = fresh();
    // A fresh analyser reads -inf everywhere, so every hold falls: 0.15 dB per bin, 0.3 dB per band.
    std::fill(m->spectrum_peak_db.begin(), m->spectrum_peak_db.end(), 0.0f);
    m->band_peaks.fill(-10.0f);
    // Bin 7 shows that the fall has no lower limit: it goes on to -1000.15, -1000.3 and so on.
    m->spectrum_peak_db[7] = -1000.0f; // no floor
    float bin = 0.0f, band = -10.0f, deep = -1000.0f;
    // The expectation repeats one float subtraction per call, which lets EXPECT_EQ compare exactly
    // instead of within a tolerance.
    for (int call = 1; call <= 4; ++call) {
        ingest_empty(*m);
        bin -= 0.15f;
        band -= 0.3f;
        deep -= 0.15f;
        EXPECT_EQ(m->spectrum_peak_db[0], bin) << call;
        EXPECT_EQ(m->spectrum_peak_db[2047], bin) << call;
        EXPECT_EQ(m->spectrum_peak_db[7], deep) << call;
        EXPECT_EQ(m->band_peaks[0], band) << call;
        EXPECT_EQ(m->band_peaks[30], band) << call;
    }
    // A louder reading replaces the hold in the same call.
    m->spectrum_peak_db[85] = -200.0f;
    m->band_peaks[17] = -200.0f;
    const auto frames = sine(1000.0, 4096);
    m->ingest(frames, MeterSnapshot{}, rate, std::nullopt);
    EXPECT_EQ(m->spectrum_peak_db[85], m->spectrum_db[85]);
    EXPECT_EQ(m->band_peaks[17], m->bands[17]);
    const float held = m->spectrum_peak_db[85];
    // Silence: the smoothed level falls by about 1.9 dB per call, the hold by 0.15 dB.
    const std::vector<StereoFrame> silence(4096, StereoFrame{0.0f, 0.0f});
    m->ingest(silence, MeterSnapshot{}, rate, std::nullopt);
    // This guard makes sure the reading has dropped below the hold, so the hold's own 0.15 dB fall
    // is what the next line sees.
    ASSERT_LT(m->spectrum_db[85], held - 1.0f);
    EXPECT_EQ(m->spectrum_peak_db[85], held - 0.15f);
}

TEST(Modules, BandsTakeTheLoudestBinOfTheirRange) {
    auto m = fresh();
    // In noise every bin differs, so each band has to pick one particular bin rather than tie.
    m->ingest(noise(4096), MeterSnapshot{}, rate, std::nullopt);
    struct Band {
        std::size_t j, lo, hi; // bins lo .. hi - 1
    };
    // At 48 kHz: 20 Hz .. 20 kHz in 31 logarithmic steps over 11.72 Hz bins; band 1 is narrower than a
    // bin and still covers one.
    for (const Band b : {Band{0, 1, 2}, Band{1, 2, 3}, Band{17, 75, 94}, Band{30, 1365, 1706}}) {
        const float loudest = *std::max_element(m->spectrum_db.begin() + b.lo, m->spectrum_db.begin() + b.hi);
        EXPECT_EQ(m->bands[b.j], loudest) << b.j;
    }
}

TEST(Modules, SpectrogramColumnsRunFromHighToLowAndKeepAsManyAsTheTextureIsWide) {
    auto m = fresh();
    const auto frames = noise(4096);
    m->ingest(frames, MeterSnapshot{}, rate, std::nullopt);
    ASSERT_EQ(m->recent_spectra.size(), 1u);
    const Modules::Column column = m->recent_spectra.back();
    auto level = [&](std::size_t bin) {
        // Levels are mapped from -96 dB → 0 to -10 dB → 1 over 86 dB: for example, -53 dB gives
        // 0.5, and anything outside that range is clamped.
        return std::clamp((m->spectrum_db[bin] + 96.0f) / 86.0f, 0.0f, 1.0f);
    };
    struct Value {
        std::size_t j, bin;
    };
    // Index 0 holds bin 1683 and index 255 holds bin 1, so a column runs from high frequencies
    // down to low ones.
    for (const Value v : {Value{0, 1683}, Value{1, 1638}, Value{128, 53}, Value{255, 1}})
        EXPECT_EQ(column[v.j], level(v.bin)) << v.j;

    // An empty call still appends a column; call 513 drops the first.
    ingest_empty(*m, 511);
    ASSERT_EQ(m->recent_spectra.size(), 512u);
    EXPECT_EQ(m->recent_spectra.front(), column);
    // The 513th call pushes out the oldest column.
    ingest_empty(*m);
    ASSERT_EQ(m->recent_spectra.size(), 512u);
    EXPECT_NE(m->recent_spectra.front(), column); // the first call's column is gone
    // After the view clears the queue, the next call starts the count again from one.
    m->recent_spectra.clear();                    // what the spectrogram view does
    ingest_empty(*m);
    EXPECT_EQ(m->recent_spectra.size(), 1u);
}

TEST(Modules, WaterfallWritesARowOnEverySecondCall) {
    auto m = fresh();
    const auto frames = noise(4096);
    m->ingest(frames, MeterSnapshot{}, rate, std::nullopt);
    // A call writes a row only when the call count before it is odd, so the first call writes
    // nothing and the second writes row 0.
    EXPECT_EQ(m->waterfall_filled, 0u);
    EXPECT_TRUE(m->waterfall_uploads.empty());
    m->ingest({}, MeterSnapshot{}, rate, std::nullopt);
    ASSERT_EQ(m->waterfall_filled, 1u);
    EXPECT_EQ(m->waterfall_head, 1u);
    ASSERT_EQ(m->waterfall_uploads.size(), 1u);
    EXPECT_EQ(m->waterfall_uploads[0].row, 0u);
    struct Value {
        std::size_t k, bin;
    };
    // With the logarithmic mapping, 64 values fan out from bin 1 to bin 1451: value 32 already
    // sits at bin 56.
    for (const Value v : {Value{0, 1}, Value{1, 2}, Value{32, 56}, Value{62, 1451}}) { // logarithmic
        EXPECT_EQ(m->waterfall_history[0][v.k], m->spectrum_db[v.bin]) << v.k;
        EXPECT_EQ(m->waterfall_uploads[0].values[v.k],
                  std::clamp((m->spectrum_db[v.bin] + 96.0f) / 86.0f, 0.0f, 1.0f));
    }

    // The third call writes no row and the fourth writes row 1, now with evenly spaced bins from
    // 15 to 1693.
    m->waterfall_linear = true;
    ingest_empty(*m, 2);
    for (const Value v : {Value{0, 15}, Value{1, 41}, Value{63, 1693}}) // 20 Hz .. 20 kHz, linear
        EXPECT_EQ(m->waterfall_history[1][v.k], m->spectrum_db[v.bin]) << v.k;
}

TEST(Modules, WaterfallQueueKeepsTheSixteenNewestRows) {
    auto m = fresh();
    // 32 calls give 16 rows, exactly filling the upload queue, so nothing is dropped yet.
    ingest_empty(*m, 32);
    EXPECT_FALSE(m->waterfall_rows_dropped);
    // The 17th row pushes row 0 out of the queue. The flag then asks the view to upload the whole
    // history instead of single rows.
    ingest_empty(*m, 2); // 17 rows, written to rows 0 .. 16
    EXPECT_TRUE(m->waterfall_rows_dropped) << "the view is to send the whole history";
    EXPECT_EQ(m->waterfall_filled, 17u);
    EXPECT_EQ(m->waterfall_head, 17u);
    ASSERT_EQ(m->waterfall_uploads.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(m->waterfall_uploads[i].row, i + 1);
    // Silence normalises to 0 (-inf dB clamps to the bottom).
    EXPECT_EQ(m->waterfall_uploads[0].values[10], 0.0f);

    // The ring wraps and the parity wraps at 256 without losing its rhythm.
    ingest_empty(*m, 600 - 34);
    EXPECT_EQ(m->waterfall_filled, 48u);
    EXPECT_EQ(m->waterfall_head, 300u % 48u);
    EXPECT_EQ(m->waterfall_parity, 600 % 256);
}

TEST(Modules, FrozenWaterfallWritesNothingButKeepsCounting) {
    auto m = fresh();
    // Calls 1 to 3 write one row, on call 2; the counter then stands at 3.
    ingest_empty(*m, 3); // one row; parity 3
    m->waterfall_frozen = true;
    // Frozen calls still advance the counter from 3 to 8, but write no rows and queue no uploads.
    ingest_empty(*m, 5); // parity 8
    EXPECT_EQ(m->waterfall_parity, 8);
    EXPECT_EQ(m->waterfall_filled, 1u);
    EXPECT_EQ(m->waterfall_uploads.size(), 1u);
    m->waterfall_frozen = false;
    ingest_empty(*m); // parity before the call is even: no row
    EXPECT_EQ(m->waterfall_filled, 1u);
    // The counter stands at 9 before this call, which is odd, so a row is written at the next ring
    // index, 1.
    ingest_empty(*m);
    EXPECT_EQ(m->waterfall_filled, 2u);
    EXPECT_EQ(m->waterfall_uploads.back().row, 1u);
}

TEST(Modules, WaveformSummarisesEvery256FramesAndKeepsAPartialBlock) {
    auto m = fresh();
    std::vector<StereoFrame> frames(300);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = {i % 2 ? 0.5f : -0.5f, 0.25f};
    frames[3][0] = nan; // a NaN sample leaves minimum and maximum alone ...
    frames[0][1] = nan; // ... and a block starting with NaN takes the next sample
    frames[10][0] = 0.9f;
    m->ingest(frames, MeterSnapshot{}, rate, std::nullopt);
    ASSERT_EQ(m->waveform_count, 1u);
    EXPECT_EQ(m->waveform_head, 1u);
    // 300 frames fill one 256-frame block and leave 44 frames waiting in the accumulator.
    EXPECT_EQ(m->acc_frames, 300u - 256u);
    const auto& b = m->waveform[0];
    EXPECT_EQ(b.min_l, -0.5f);
    EXPECT_EQ(b.max_l, 0.9f);
    EXPECT_TRUE(std::isnan(b.rms_l)); // the NaN's square is in the sum
    EXPECT_EQ(b.min_r, 0.25f);
    EXPECT_EQ(b.max_r, 0.25f);
    EXPECT_TRUE(std::isnan(b.rms_r));

    // The partial block continues in the next call; an empty call moves nothing.
    std::vector<StereoFrame> steady(212, StereoFrame{0.5f, -0.25f});
    ingest_empty(*m);
    EXPECT_EQ(m->acc_frames, 44u);
    m->ingest(steady, MeterSnapshot{}, rate, std::nullopt);
    ASSERT_EQ(m->waveform_count, 2u);
    EXPECT_EQ(m->acc_frames, 0u);
    const auto& c = m->waveform[1];
    EXPECT_EQ(c.min_l, -0.5f);
    EXPECT_EQ(c.max_l, 0.5f);
    EXPECT_EQ(c.rms_l, 0.5f);
    EXPECT_EQ(c.min_r, -0.25f);
    EXPECT_EQ(c.max_r, 0.25f);
    EXPECT_EQ(c.rms_r, 0.25f);

    // The ring holds 4096 blocks.
    const std::vector<StereoFrame> many(4095 * 256, StereoFrame{0.1f, 0.1f});
    m->ingest(many, MeterSnapshot{}, rate, std::nullopt);
    EXPECT_EQ(m->waveform_count, 4096u);
    EXPECT_EQ(m->waveform_head, 1u);
    EXPECT_EQ(m->waveform[0].max_l, 0.1f);
}

// The cases imply that lane n stands for the binary digit worth 2^-n of the absolute sample value.
// Lane 0 catches full scale and above, infinity and NaN, and values below 2^-23 light nothing.
TEST(Modules, BitLanesShowWhichBitsWereSet) {
    struct Case {
        const char* name;
        float left, right;
        std::vector<std::size_t> lit;
    };
    const Case cases[] = {
        {"full scale", 1.0f, 0.0f, {0}},
        {"over full scale, negative", 0.0f, -1.5f, {0}},
        {"infinite", -inf, 0.0f, {0}},
        {"NaN counts as full scale", nan, 0.0f, {0}},
        {"smallest 24-bit step", 1.0f / 8388608.0f, 0.0f, {23}},
        {"one half", 0.5f, 0.0f, {1}},
        {"three quarters on the right", 0.0f, 0.75f, {1, 2}},
        {"both channels count", 0.5f, 1.0f / 8388608.0f, {1, 23}},
        {"silence", 0.0f, -0.0f, {}},
        {"below the smallest step", 1.0f / 16777216.0f, 0.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = fresh();
        // The zero frame lights no lane, so any lit lane must come from the second frame of the
        // same call.
        const StereoFrame frames[] = {{0.0f, 0.0f}, {c.left, c.right}};
        m->ingest(frames, MeterSnapshot{}, rate, std::nullopt);
        for (std::size_t lane = 0; lane < 24; ++lane) {
            const bool lit = std::find(c.lit.begin(), c.lit.end(), lane) != c.lit.end();
            EXPECT_EQ(m->bit_lanes[lane], lit ? 0.94f : 0.0f) << lane;
        }
        // A lit lane reads 0.94 right after its call and 0.94 × 0.94 after one more call.
        ingest_empty(*m); // fades by 0.94 per call, also without frames
        for (std::size_t lane : c.lit)
            EXPECT_EQ(m->bit_lanes[lane], 0.94f * 0.94f) << lane;
    }
}

// The loudness clock at a short-term loudness of -14 LUFS and true peaks of -1 / NaN dBTP.
class Clock : public ::testing::Test {
protected:
    std::unique_ptr<Modules> m = fresh();
    // The right true peak is NaN, so the larger one the clock takes is the left's -1.
    const MeterSnapshot snap = loudness(-14.0f, -1.0f, nan);

    // Each call passes the transport position in seconds and no frames.
    void at(double seconds) { m->ingest({}, snap, rate, seconds); }
    bool written(std::size_t slot) const {
        return m->loudness_clock[slot].short_term == -14.0f && m->loudness_clock[slot].true_peak == -1.0f;
    }
    bool empty(std::size_t slot) const {
        return m->loudness_clock[slot].short_term == -inf && m->loudness_clock[slot].true_peak == -inf;
    }
};

TEST_F(Clock, SmallStepsFillTheGapAndJumpsWriteOneSlot) {
    // A slot is a quarter second (240 slots in 60 s), so 10 s is slot 40. From slot 0 that is a
    // gap of 40, too far to fill, so only slot 40 is written. The eight slots after it are checked
    // for blanks.
    at(10.0); // slot 40; a jump from slot 0
    EXPECT_EQ(m->clock_seconds, 10.0f);
    EXPECT_EQ(m->clock_last_slot, 40u);
    EXPECT_TRUE(written(40));
    EXPECT_TRUE(empty(39));
    for (std::size_t s = 41; s <= 48; ++s)
        EXPECT_TRUE(empty(s)) << s;

    // A gap of 2 from slot 40 fills slots 41 and 42.
    at(10.5); // slot 42: 41 and 42 filled
    EXPECT_TRUE(written(41) && written(42));
    // A gap of 8 is the largest that is filled. The eight slots ahead, 51 to 58, stay blank.
    at(12.5); // slot 50, a gap of 8: 43 .. 50 filled
    for (std::size_t s = 43; s <= 50; ++s)
        EXPECT_TRUE(written(s)) << s;
    for (std::size_t s = 51; s <= 58; ++s)
        EXPECT_TRUE(empty(s)) << s;

    at(15.0); // slot 60, a gap of 10 (more than two seconds): only slot 60
    EXPECT_TRUE(written(60));
    for (std::size_t s = 51; s <= 59; ++s)
        EXPECT_TRUE(empty(s)) << s;

    // Going back is measured forward round the face: (56 - 60 + 240) = 236, so it counts as a
    // jump. The blanking of the eight slots after slot 56 also clears slot 60, written just
    // before.
    at(14.0); // backwards by 4 slots: a gap of 236, only slot 56, and the 8 after it (60 too) blanked
    EXPECT_EQ(m->clock_last_slot, 56u);
    EXPECT_TRUE(written(56));
    for (std::size_t s = 57; s <= 64; ++s)
        EXPECT_TRUE(empty(s)) << s;

    at(14.0); // standing still rewrites the same slot
    EXPECT_TRUE(written(56));
    EXPECT_EQ(m->clock_last_slot, 56u);
}

TEST_F(Clock, WrapsAtTheMinute) {
    // 59.9 × 4 = 239.6, which rounds down to slot 239.
    at(59.9); // slot 239
    EXPECT_EQ(m->clock_last_slot, 239u);
    // 60.3 × 4 = 241.2, which gives slot 241 mod 240 = 1. The forward gap from 239 is 2, so slots
    // 0 and 1 are filled across the wrap.
    at(60.3); // slot 1: 0 and 1 filled across the wrap, 2 .. 9 blanked
    EXPECT_EQ(m->clock_last_slot, 1u);
    EXPECT_TRUE(written(239) && written(0) && written(1));
    for (std::size_t s = 2; s <= 9; ++s)
        EXPECT_TRUE(empty(s)) << s;
}

TEST_F(Clock, EveryPositionGivesASlotOnTheFace) {
    struct Case {
        double position;
        float seconds; // clock_seconds
        std::uint64_t slot;
    };
    const Case cases[] = {
        {0.0, 0.0f, 0},
        {59.999999999, 60.0f, 0}, // rounds up to 60.0 in f32: slot 240 folds onto 0
        {125.0, 5.0f, 20},
        {-5.0, -5.0f, 0}, // before the start: saturates to slot 0
        {1e300, static_cast<float>(std::fmod(1e300, 60.0)), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        m = fresh();
        // Starting far from each case's slot makes every write a jump, so only that one slot is
        // written.
        m->clock_last_slot = 100; // so the slot is written as a jump
        at(c.position);
        EXPECT_EQ(m->clock_seconds, c.seconds);
        // For 1e300 only the seconds value is checked; its slot is not.
        if (c.position != 1e300) {
            EXPECT_EQ(m->clock_last_slot, c.slot);
            EXPECT_TRUE(written(c.slot));
        }
    }
    // Not a number and infinity never come from the editor, but must stay on the face.
    for (double p : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        m = fresh();
        at(p);
        EXPECT_TRUE(std::isnan(m->clock_seconds));
        EXPECT_EQ(m->clock_last_slot, 0u);
        EXPECT_TRUE(written(0));
    }
}

TEST_F(Clock, WithoutAPositionItCountsFrames) {
    const std::vector<StereoFrame> frames(24000, StereoFrame{0.0f, 0.0f});
    // 24000 / 48000 = 0.5 s, which is slot 2.
    m->ingest(frames, snap, rate, std::nullopt); // half a second at 48 kHz
    EXPECT_EQ(m->total_frames, 24000.0);
    EXPECT_EQ(m->clock_seconds, 0.5f);
    EXPECT_EQ(m->clock_last_slot, 2u);

    m = fresh();
    const std::vector<StereoFrame> ninety(90, StereoFrame{0.0f, 0.0f});
    // 90 frames at a divisor of 1 give 90 s, which folds to 30 s on the minute face.
    m->ingest(ninety, snap, 0.0, std::nullopt); // no sample rate: frames / 1.0
    EXPECT_EQ(m->clock_seconds, 30.0f);
    // total_frames adds up across calls: 180 frames are 180 s, which folds to exactly 0.
    m->ingest(ninety, snap, 0.0, std::nullopt);
    EXPECT_EQ(m->clock_seconds, 0.0f); // 180 frames
    EXPECT_EQ(m->total_frames, 180.0);
}

TEST_F(Clock, NoShortTermLoudnessLeavesTheFaceAlone) {
    at(10.0);
    const auto before = m->loudness_clock;
    for (float st : {-inf, nan, inf}) {
        // The position still moves the hand to 30 s, but the last slot stays at 40 and no slot on
        // the face changes.
        m->ingest({}, loudness(st), rate, 30.0);
        EXPECT_EQ(m->clock_seconds, 30.0f); // the hand still moves
        EXPECT_EQ(m->clock_last_slot, 40u);
        for (std::size_t s = 0; s < 240; ++s) {
            EXPECT_EQ(m->loudness_clock[s].short_term, before[s].short_term) << s;
            EXPECT_EQ(m->loudness_clock[s].true_peak, before[s].true_peak) << s;
        }
    }
}

TEST(Modules, ClockTakesTheLargerTruePeak) {
    struct Case {
        float tp_l, tp_r, expected;
    };
    // The clock keeps the larger of the two finite peaks, and a NaN on one side leaves the other.
    // Position 1.0 s is slot 4.
    for (const Case c : {Case{-1.0f, -3.0f, -1.0f}, Case{-6.0f, 0.5f, 0.5f}, Case{nan, -2.0f, -2.0f}}) {
        auto m = fresh();
        m->ingest({}, loudness(-20.0f, c.tp_l, c.tp_r), rate, 1.0);
        EXPECT_EQ(m->loudness_clock[4].true_peak, c.expected);
        EXPECT_EQ(m->loudness_clock[4].short_term, -20.0f);
    }
}

TEST(Modules, ResetClearsHistoriesAndHoldsAndKeepsTheRest) {
    auto m = fresh();
    // Five calls of 4100 frames make 20500 frames, that is 80 blocks with 20 left over, so the
    // accumulator is non-empty before the reset.
    const auto frames = sine(1000.0, 4100);
    for (int i = 0; i < 5; ++i)
        m->ingest(frames, loudness(-12.0f), rate, 3.0 + i);
    // What the views own.
    m->short_term_history.assign(20, -12.0f);
    m->loudness_smooth = {-11.0f, -12.0f};
    m->loudness_hold = {-9.0f, -10.0f};
    m->loudness_hold_ms = {100.0f, 200.0f};
    m->level_peak = {-3.0f, -3.0f, -3.0f, -60.0f};
    m->level_rms = {-9.0f, -9.0f, -9.0f, -70.0f};
    m->level_hold = {-2.0f, -2.0f, -2.0f, -50.0f};
    m->level_hold_ms = {5.0f, 5.0f, 5.0f, 5.0f};
    m->corr_smooth = 0.9f;
    m->balance_smooth = 0.1f;
    m->width_smooth = 0.2f;
    m->spectro_column = 77;
    m->waterfall_full_upload = false;
    m->waterfall_linear = true;
    ASSERT_GT(m->waveform_count, 0u);
    ASSERT_GT(m->acc_frames, 0u);
    const auto spectrum = m->spectrum_db;
    const auto bands = m->bands;
    const auto lanes = m->bit_lanes;
    const auto head = m->waterfall_head;
    const auto parity = m->waterfall_parity;
    // Rows are written on calls 2 and 4, so the head stands at 2 and the counter at an odd 5.
    ASSERT_EQ(head, 2u);

    m->reset_history();

    // Cleared.
    for (const ClockSlot& s : m->loudness_clock)
        EXPECT_TRUE(s.short_term == -inf && s.true_peak == -inf);
    EXPECT_EQ(m->clock_seconds, 0.0f);
    EXPECT_EQ(m->waveform_head, 0u);
    EXPECT_EQ(m->waveform_count, 0u);
    EXPECT_EQ(m->total_frames, 0.0);
    EXPECT_EQ(m->clock_last_slot, 0u);
    EXPECT_EQ(m->acc_frames, 0u);
    EXPECT_EQ(m->acc_min, (std::array<float, 2>{0.0f, 0.0f}));
    EXPECT_EQ(m->acc_max, (std::array<float, 2>{0.0f, 0.0f}));
    EXPECT_EQ(m->acc_sum_sq, (std::array<double, 2>{0.0, 0.0}));
    for (const auto& row : m->waterfall_history)
        EXPECT_TRUE(std::all_of(row.begin(), row.end(), [](float v) { return v == -inf; }));
    EXPECT_EQ(m->waterfall_filled, 0u);
    EXPECT_TRUE(m->waterfall_uploads.empty());
    EXPECT_TRUE(m->waterfall_full_upload);
    EXPECT_TRUE(m->recent_spectra.empty());
    EXPECT_TRUE(m->spectro_dirty);
    EXPECT_TRUE(std::all_of(m->spectrum_peak_db.begin(), m->spectrum_peak_db.end(),
                            [](float v) { return v == -inf; }));
    EXPECT_EQ(m->band_peaks[17], -inf);
    EXPECT_EQ(m->level_hold, (std::array<float, 4>{-inf, -inf, -inf, -inf}));
    EXPECT_EQ(m->loudness_hold, (std::array<float, 2>{-inf, -inf}));
    EXPECT_TRUE(m->short_term_history.empty());

    // Kept.
    EXPECT_EQ(m->spectrum_db, spectrum);
    EXPECT_EQ(m->bands, bands);
    EXPECT_EQ(m->bit_lanes, lanes);
    // Smoothed values and hold ages survive the reset, although the holds themselves go back to
    // -inf.
    EXPECT_EQ(m->loudness_smooth, (std::array<float, 2>{-11.0f, -12.0f}));
    EXPECT_EQ(m->loudness_hold_ms, (std::array<float, 2>{100.0f, 200.0f}));
    EXPECT_EQ(m->level_peak[3], -60.0f);
    EXPECT_EQ(m->level_rms[3], -70.0f);
    EXPECT_EQ(m->level_hold_ms[0], 5.0f);
    EXPECT_EQ(m->corr_smooth, 0.9f);
    EXPECT_EQ(m->balance_smooth, 0.1f);
    EXPECT_EQ(m->width_smooth, 0.2f);
    EXPECT_EQ(m->spectro_column, 77u);
    EXPECT_TRUE(m->waterfall_linear);
    EXPECT_EQ(m->waterfall_parity, parity);
    // The head and the counter are kept, so the ring goes on from where it was instead of starting
    // over at row 0.
    EXPECT_EQ(m->waterfall_head, head);

    // The first row after the reset lands after the last one written. The parity is odd after 5 calls.
    ASSERT_EQ(parity % 2, 1);
    // The counter is 5 before this call, which is odd, so a row is written at the kept head, 2.
    // filled restarts at 1.
    ingest_empty(*m);
    ASSERT_EQ(m->waterfall_uploads.size(), 1u);
    EXPECT_EQ(m->waterfall_uploads[0].row, head);
    EXPECT_EQ(m->waterfall_filled, 1u);
}

TEST(SampleHistory, KeepsTheNewest8192Frames) {
    auto h = std::make_unique<SampleHistory>();
    EXPECT_EQ(h->frames.size(), 8192u);
    std::vector<StereoFrame> frames(10000);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i] = {static_cast<float>(i), -static_cast<float>(i)};
    // at_age(0) is the newest frame: the 100th, whose left value is 99.
    h->append(std::span(frames).first(100));
    EXPECT_EQ(h->filled, 100u);
    EXPECT_EQ(h->write_index, 100u);
    EXPECT_EQ(h->at_age(0)[0], 99.0f);
    // 10000 frames in all wrap the 8192-frame ring: the write index is 10000 mod 8192 = 1808, and
    // filled stops at 8192.
    h->append(std::span(frames).subspan(100));
    EXPECT_EQ(h->filled, 8192u);
    EXPECT_EQ(h->write_index, 1808u);
    EXPECT_EQ(h->frames.size(), 8192u);
    struct Age {
        std::size_t age;
        float left;
    };
    // Age a reads frame 9999 - a for ages up to 8191. Age 8192 wraps round to the newest frame
    // again.
    for (const Age a : {Age{0, 9999.0f}, Age{1, 9998.0f}, Age{1807, 8192.0f}, Age{1808, 8191.0f},
                        Age{8191, 1808.0f}, Age{8192, 9999.0f}}) // ages wrap
        EXPECT_EQ(h->at_age(a.age)[0], a.left) << a.age;
    // The right channel holds the negated index, so age 5 is frame 9994.
    EXPECT_EQ(h->at_age(5)[1], -9994.0f);
}

} // namespace
