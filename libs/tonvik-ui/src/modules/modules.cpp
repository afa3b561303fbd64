#include "tonvik_ui/modules.h"

#include "tonvik_ui/spectrum_scale.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tonvik_ui::modules {

namespace {

constexpr float neg_inf = -std::numeric_limits<float>::infinity();
constexpr ClockSlot empty_slot{neg_inf, neg_inf};

constexpr float peak_fall_db = 0.15f; // spectrum peak hold, per ingest call
constexpr float band_fall_db = 0.3f;  // band peak hold, per ingest call
constexpr float bit_lane_decay = 0.94f;
constexpr std::size_t clock_fill_limit = 8; // slots filled across a gap; larger gaps are jumps

tonvik_dsp::spectrum::AnalyserConfig analyser_config() {
    tonvik_dsp::spectrum::AnalyserConfig c;
    c.fft_size = Modules::fft_size;
    c.smoothing = 0.8f;
    c.min_db = -100.0f;
    c.max_db = -30.0f;
    c.window = 0; // Blackman
    return c;
}

// The smaller and larger of two values ignoring a NaN (as fmin and fmax, but inlined).
float min_ignoring_nan(float a, float b) {
    return b < a || a != a ? b : a;
}
float max_ignoring_nan(float a, float b) {
    return b > a || a != a ? b : a;
}

} // namespace

Modules::Modules()
    : analyser(analyser_config())
    , spectrum_db(bins, neg_inf)
    , spectrum_peak_db(bins, neg_inf)
    , spectrum_left_db(bins, neg_inf)
    , spectrum_right_db(bins, neg_inf)
    , waveform(waveform_blocks) {
    // The drain brings at most the sample ring's 65,536 frames in the usual case; room for them up front.
    left_scratch.reserve(65536);
    right_scratch.reserve(65536);
    bands.fill(neg_inf);
    band_peaks.fill(neg_inf);

    for (std::size_t i = 0; i < spectro_lut.size(); ++i) {
        const float x = std::pow(static_cast<float>(i) / 255.0f, 2.6f);
        spectro_lut[i] = theme::oklch(0.16f + 0.62f * x, 0.03f + 0.12f * x, 215.0f - 130.0f * x);
    }
    for (WaterfallRow& row : waterfall_history)
        row.fill(neg_inf);
    waterfall_uploads.reserve(max_waterfall_uploads + 1);

    loudness_clock.fill(empty_slot);
    loudness_smooth.fill(neg_inf);
    loudness_hold.fill(neg_inf);

    level_peak.fill(neg_inf);
    level_rms.fill(neg_inf);
    level_hold.fill(neg_inf);
}

void Modules::ingest(std::span<const samples::StereoFrame> frames,
                     const tonvik_dsp::engine::MeterSnapshot& snapshot, double rate,
                     std::optional<double> position) {
    // 1. Transport.
    sample_rate = rate;
    transport_position = position;

    // 2. Feed the analyser.
    left_scratch.clear();
    right_scratch.clear();
    for (const samples::StereoFrame& f : frames) {
        left_scratch.push_back(f[0]);
        right_scratch.push_back(f[1]);
    }
    analyser.push_frames(left_scratch, right_scratch);

    // 3. Mid spectrum.
    analyser.frequency_data_db(0, spectrum_db);

    // 4. Per-bin peak hold: rises at once, falls a fixed step per call without a floor.
    const std::size_t held = std::min(spectrum_db.size(), spectrum_peak_db.size());
    for (std::size_t i = 0; i < held; ++i) {
        if (spectrum_peak_db[i] < spectrum_db[i])
            spectrum_peak_db[i] = spectrum_db[i];
        else
            spectrum_peak_db[i] -= peak_fall_db;
    }

    // 5. Left and right spectra.
    analyser.frequency_data_db(1, spectrum_left_db);
    analyser.frequency_data_db(2, spectrum_right_db);

    // 6. Frequency mapping shared by the bands, the spectrogram column and the waterfall row.
    const FrequencyScale map(sample_rate, spectrum_db.size());

    // 7. Bands: the loudest bin of each of 31 logarithmic bands; every band covers at least one bin.
    for (std::size_t j = 0; j < band_count; ++j) {
        const std::uint64_t lo = map.bin(map.at(static_cast<float>(j) / 31.0f));
        const float hi_f = map.at(static_cast<float>(j + 1) / 31.0f) / map.bin_width;
        const std::uint64_t hi = std::max(saturating_index(hi_f, map.n), lo + 1);
        float loudest = neg_inf;
        for (std::uint64_t b = lo; b < hi; ++b)
            if (spectrum_db[b] > loudest) loudest = spectrum_db[b]; // NaN bins are skipped
        bands[j] = loudest;
    }

    // 8. Band peaks.
    for (std::size_t j = 0; j < band_count; ++j) {
        if (band_peaks[j] < bands[j])
            band_peaks[j] = bands[j];
        else
            band_peaks[j] -= band_fall_db;
    }

    // 9. Spectrogram column, highest frequency first; the queue keeps as many as the texture is wide.
    Column column;
    for (std::size_t j = 0; j < column_size; ++j) {
        const float p = 1.0f - (static_cast<float>(j) + 0.5f) / 256.0f;
        column[j] = norm_db(spectrum_db[map.bin(map.at(p))]);
    }
    recent_spectra.push_back(column);

    // 10. Waterfall row on every second call, unless frozen; the upload queue keeps the 16 newest.
    const std::uint8_t parity_before = waterfall_parity++;
    if ((parity_before & 1) != 0 && !waterfall_frozen) {
        WaterfallRow& row = waterfall_history[waterfall_head];
        WaterfallUpload upload;
        upload.row = static_cast<std::uint32_t>(waterfall_head);
        for (std::size_t k = 0; k < waterfall_row_size; ++k) {
            const float p = (static_cast<float>(k) + 0.5f) / 64.0f;
            const float f = waterfall_linear ? 20.0f + p * (map.top - 20.0f) : map.at(p);
            row[k] = spectrum_db[map.bin(f)];
            upload.values[k] = norm_db(row[k]);
        }
        waterfall_head = (waterfall_head + 1) % waterfall_rows;
        waterfall_filled = std::min<std::uint64_t>(waterfall_filled + 1, waterfall_rows);
        waterfall_uploads.push_back(upload);
        if (waterfall_uploads.size() > max_waterfall_uploads) {
            waterfall_uploads.erase(waterfall_uploads.begin());
            waterfall_rows_dropped = true; // the GPU's copy misses a row: the next drawing sends them all
        }
    }

    // 11. Waveform: one summary per 256 frames; a partial block waits for the next call. The block in
    // progress is kept in scalars while the frames run through.
    {
        float lo_l = acc_min[0], lo_r = acc_min[1], hi_l = acc_max[0], hi_r = acc_max[1];
        double sum_l = acc_sum_sq[0], sum_r = acc_sum_sq[1];
        std::uint64_t count = acc_frames;
        for (const samples::StereoFrame& f : frames) {
            const float l = f[0], r = f[1];
            if (count == 0) {
                lo_l = hi_l = l;
                lo_r = hi_r = r;
                sum_l = sum_r = 0.0;
            }
            // A NaN sample leaves minimum and maximum as they are; a NaN minimum or maximum is replaced.
            lo_l = min_ignoring_nan(lo_l, l);
            hi_l = max_ignoring_nan(hi_l, l);
            lo_r = min_ignoring_nan(lo_r, r);
            hi_r = max_ignoring_nan(hi_r, r);
            sum_l += static_cast<double>(l) * l;
            sum_r += static_cast<double>(r) * r;
            if (++count == waveform_block_frames) {
                auto rms = [](double sum) { return std::sqrt(static_cast<float>(sum / 256.0)); };
                waveform[waveform_head] = {lo_l, hi_l, rms(sum_l), lo_r, hi_r, rms(sum_r)};
                waveform_head = (waveform_head + 1) % waveform_blocks;
                waveform_count = std::min<std::uint64_t>(waveform_count + 1, waveform_blocks);
                count = 0;
            }
        }
        acc_min = {lo_l, lo_r};
        acc_max = {hi_l, hi_r};
        acc_sum_sq = {sum_l, sum_r};
        acc_frames = count;
    }

    // 12. Clock position: the transport's, else the frames counted at the sample rate.
    total_frames += static_cast<double>(frames.size());
    const double pos = position ? *position : total_frames / std::fmax(sample_rate, 1.0);
    // Rounding to f32 can give exactly 60.0; the slot's modulo below folds that onto slot 0.
    clock_seconds = static_cast<float>(std::fmod(pos, 60.0));

    // 13.-14. Clock slot, only with a measured short-term loudness.
    if (std::isfinite(snapshot.short_term)) {
        const std::uint64_t slot =
            saturating_index(clock_seconds / 60.0f * 240.0f, std::numeric_limits<std::uint64_t>::max()) %
            clock_slots;
        const ClockSlot value{snapshot.short_term, max_ignoring_nan(snapshot.tp_l, snapshot.tp_r)};
        const std::uint64_t gap = (slot + clock_slots - clock_last_slot) % clock_slots;
        if (gap >= 1 && gap <= clock_fill_limit) {
            for (std::uint64_t i = 1; i <= gap; ++i)
                loudness_clock[(clock_last_slot + i) % clock_slots] = value;
        } else {
            loudness_clock[slot] = value; // the position jumped (or stood still)
        }
        for (std::uint64_t i = 1; i <= clock_fill_limit; ++i)
            loudness_clock[(slot + i) % clock_slots] = empty_slot;
        clock_last_slot = slot;
    }

    // 15. Bit lanes: which bits of a 24-bit word were set in any sample of this call, then the fade.
    std::uint32_t seen = 0;
    for (const samples::StereoFrame& f : frames) {
        for (float x : f) {
            // NaN counts as full scale; the magnitude is 0..1, so the product fits without saturating.
            const float magnitude = min_ignoring_nan(std::fabs(x), 1.0f);
            seen |= static_cast<std::uint32_t>(magnitude * 8388608.0f);
        }
    }
    for (std::size_t b = 0; b < bit_lane_count; ++b)
        if ((seen >> b) & 1u) bit_lanes[23 - b] = 1.0f;
    for (float& lane : bit_lanes)
        lane *= bit_lane_decay;
}

void Modules::reset_history() {
    // Clock and waveform.
    loudness_clock.fill(empty_slot);
    clock_seconds = 0.0f;
    waveform_head = 0;
    waveform_count = 0;
    total_frames = 0.0;
    clock_last_slot = 0;
    acc_sum_sq = {0.0, 0.0};
    acc_min = {0.0f, 0.0f};
    acc_max = {0.0f, 0.0f};
    acc_frames = 0;

    // Waterfall: the head stays, so the next row lands after the last one written.
    for (WaterfallRow& row : waterfall_history)
        row.fill(neg_inf);
    waterfall_filled = 0;
    waterfall_uploads.clear();
    waterfall_rows_dropped = false;
    waterfall_full_upload = true;

    // Spectrogram: its view clears the texture on its next paint.
    recent_spectra.clear();
    spectro_dirty = true;

    // Holds.
    std::fill(spectrum_peak_db.begin(), spectrum_peak_db.end(), neg_inf);
    band_peaks.fill(neg_inf);
    level_hold.fill(neg_inf);
    loudness_hold.fill(neg_inf);

    short_term_history.clear();
    // Kept: the analyser and its spectra, the bands, the bit lanes, the smoothed readings and hold ages,
    // the spectrogram texture and column, the waterfall switches and parity.
}

} // namespace tonvik_ui::modules
