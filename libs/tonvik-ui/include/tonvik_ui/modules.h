#pragma once
// What the fifteen module views remember from one GUI frame to the next: the spectrum analyser and its
// spectra, holds, the spectrogram's and the waterfall's queued columns and rows, the waveform overview, the
// 60-second loudness clock, the bit lanes and the meter views' smoothed values. `ingest` feeds it once per
// GUI frame; the views read the fields directly. While no window shows the views, `ingest` and
// `advance_undrawn` keep them going frame by frame without drawing.

#include "tonvik_dsp/engine.h"
#include "tonvik_dsp/spectrum.h"
#include "tonvik_ui/samples.h"
#include "tonvik_ui/theme.h"
#include "tonvik_ui/views/draw_inputs.h"

#include <tonvik_core/state.h>
#include <window_host/toolkit.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace tonvik_ui::modules {

// Summary of 256 frames of the waveform overview.
struct WaveformBlock {
    float min_l = 0.0f, max_l = 0.0f, rms_l = 0.0f; // left minimum, maximum, RMS (linear)
    float min_r = 0.0f, max_r = 0.0f, rms_r = 0.0f; // right minimum, maximum, RMS (linear)
};

// One quarter second of the loudness clock.
struct ClockSlot {
    float short_term; // LUFS; -inf when the slot is empty
    float true_peak;  // dBTP; -inf when the slot is empty
};

// A waterfall row queued for the GPU renderer.
struct WaterfallUpload {
    std::uint32_t row;            // row of the history it was written to
    std::array<float, 64> values; // the row's levels normalised to 0..1, lowest frequency first
};

// Spectrogram columns not written into the texture yet, oldest first: a ring as wide as the texture, so
// that a spectrogram drawn after a while without drawing (a window nobody sees, a panel put back) writes
// every column of the time it missed that the texture can hold. Its room is taken at construction; a push
// onto a full ring drops the oldest column.
template <class Column> class ColumnQueue {
public:
    explicit ColumnQueue(std::size_t capacity)
        : slots_(capacity) {}
    void push_back(const Column& column) {
        slots_[(first_ + count_) % slots_.size()] = column;
        if (count_ < slots_.size())
            ++count_;
        else
            first_ = (first_ + 1) % slots_.size();
    }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Column `i`, 0 being the oldest.
    const Column& operator[](std::size_t i) const { return slots_[(first_ + i) % slots_.size()]; }
    const Column& front() const { return (*this)[0]; }
    const Column& back() const { return (*this)[count_ - 1]; }
    void clear() { first_ = count_ = 0; }

private:
    std::vector<Column> slots_;
    std::size_t first_ = 0, count_ = 0;
};

// The state of every view, owned by the editor data. GUI thread only; nothing in it is shared.
// Queues (recent_spectra, waterfall_uploads) have their room reserved at construction: a view that takes
// their contents should copy and clear() them so the reserve stays and ingest never allocates.
struct Modules {
    static constexpr std::size_t fft_size = 4096;
    static constexpr std::size_t bins = fft_size / 2; // N, values per spectrum
    static constexpr std::size_t band_count = 31;
    static constexpr std::size_t column_size = 256;       // values per spectrogram column
    static constexpr std::size_t spectrogram_width = 512; // texture columns, and queued columns at most
    static constexpr std::size_t waterfall_rows = 48;
    static constexpr std::size_t waterfall_row_size = 64;
    static constexpr std::size_t max_waterfall_uploads = 16;
    static constexpr std::size_t waveform_blocks = 4096;
    static constexpr std::size_t waveform_block_frames = 256;
    static constexpr std::size_t clock_slots = 240; // quarter seconds of a minute
    static constexpr std::size_t short_term_history_size = 1500;
    static constexpr std::size_t bit_lane_count = 24;

    using Column = std::array<float, column_size>;
    using Columns = ColumnQueue<Column>;
    using WaterfallRow = std::array<float, waterfall_row_size>;

    Modules(); // GUI thread (or any thread before the editor exists)

    // GUI thread, once per GUI frame: the frames drained from the sample ring (possibly none), the newest
    // meter snapshot, the sample rate in Hz and the transport position in seconds when it is known.
    void ingest(std::span<const samples::StereoFrame> frames,
                const tonvik_dsp::engine::MeterSnapshot& snapshot, double sample_rate,
                std::optional<double> position);

    // GUI thread, once per GUI frame of `dt` seconds in which no window shows the views (after `ingest`):
    // what drawing the panels of `kinds` (one entry per panel) would have changed besides their pixels, so
    // that a view seen again is the one it would be had it been seen all along: the smoothed readings, holds
    // and short-term history of the loudness, levels and correlation views, from `snapshot` as `draw` hands
    // it to them. Nothing for the other kinds (their state moves in `ingest`; GPU uploads wait for the next
    // drawn frame).
    void advance_undrawn(std::span<const tonvik_core::state::ModuleKind> kinds,
                         const tonvik_dsp::engine::MeterSnapshot& snapshot, float dt);

    // GUI thread, after a measurement reset: clears the loudness clock, the waveform ring and its block in
    // progress, the frame count, the waterfall rows and queue (the head stays), the queued spectrogram
    // columns, every hold and the short-term history. Spectra, bands, bit lanes, smoothed readings, hold
    // ages and the waterfall switches and parity are kept.
    void reset_history();

    // GUI thread, inside the dashboard's frame: paints the view of `kind` into the current region (the
    // panel body). `waterfall` and `spectro_fixed_colormap` are the instance state's, which views may edit.
    void draw(tonvik_core::state::ModuleKind kind, const views::DrawInputs& inputs,
              tonvik_core::state::WaterfallSettings& waterfall, bool& spectro_fixed_colormap);

    // Analysis and spectra
    tonvik_dsp::spectrum::AnalyserBank analyser;    // FFT 4096, smoothing 0.8, Blackman; fed the frames
    std::vector<float> left_scratch, right_scratch; // this call's frames split by channel (room reserved)
    std::vector<float> spectrum_db;                 // dB per bin, view 0 (mid), N values
    std::vector<float> spectrum_peak_db;            // dB per bin, peak hold of spectrum_db
    std::vector<float> spectrum_left_db;            // dB per bin, view 1 (left)
    std::vector<float> spectrum_right_db;           // dB per bin, view 2 (right)
    std::array<float, band_count> bands;            // dB, maximum of spectrum_db per logarithmic band
    std::array<float, band_count> band_peaks;       // dB, peak hold of bands

    // Spectrogram
    std::array<theme::Color32, 256> spectro_lut;    // fixed colour map, dark blue (0) to warm yellow (255)
    Columns recent_spectra{spectrogram_width};      // columns not yet drawn, 0..1, highest frequency first;
                                                    // at most 512, oldest first
    std::uint64_t spectro_column = 0;               // texture column for the next column, 0..511
    bool spectro_dirty = false;                     // the texture must be cleared before new columns go in
    window_host::TextureHandle spectrogram_texture; // the 512 x 256 texture, made on first draw in a context

    // Waterfall
    std::array<WaterfallRow, waterfall_rows> waterfall_history; // dB rows, a ring indexed by the head
    std::uint64_t waterfall_head = 0;                           // row that receives the next row, 0..47
    std::uint64_t waterfall_filled = 0;             // rows written since construction or reset, 0..48
    std::vector<WaterfallUpload> waterfall_uploads; // rows for the GPU, at most 16, oldest first
    bool waterfall_rows_dropped = false; // rows left the full queue unsent: the view sends the whole history
    bool waterfall_full_upload = true;   // the GPU clears its history texture before the rows
    bool waterfall_frozen = false;       // copy of the waterfall settings' frozen switch
    bool waterfall_linear = false;       // copy of the waterfall settings' linear switch
    std::uint8_t waterfall_parity = 0;   // counts ingest calls, wrapping; a row every second call

    // Waveform
    std::vector<WaveformBlock> waveform; // ring of 4096 summaries of 256 frames each
    std::uint64_t waveform_head = 0;     // block that receives the next summary, 0..4095
    std::uint64_t waveform_count = 0;    // valid blocks, 0..4096
    std::uint64_t acc_frames = 0;        // frames of the block in progress, 0..255
    std::array<float, 2> acc_min{};      // left, right minimum of the block in progress
    std::array<float, 2> acc_max{};      // left, right maximum of the block in progress
    std::array<double, 2> acc_sum_sq{};  // left, right sum of squares of the block in progress

    // Loudness
    std::array<ClockSlot, clock_slots> loudness_clock; // one slot per quarter second of the clock face
    std::uint64_t clock_last_slot = 0;    // slot of the last ingest with a finite short-term loudness, 0..239
    float clock_seconds = 0.0f;           // s, position within the current minute
    double total_frames = 0.0;            // frames ingested since construction or the last reset
    std::deque<float> short_term_history; // LUFS, filled by the loudness view, at most 1500
    std::array<float, 2> loudness_smooth; // LUFS, momentary and short-term as the loudness view shows them
    std::array<float, 2> loudness_hold;   // LUFS, held maxima of the loudness view
    std::array<float, 2> loudness_hold_ms{}; // ms, age of each hold

    // Levels, correlation and bits
    std::array<float, 4> level_peak;      // dB, smoothed peaks of the levels view (left, right, mid, side)
    std::array<float, 4> level_rms;       // dB, smoothed RMS of the same meters
    std::array<float, 4> level_hold;      // dB, held peaks of the same meters
    std::array<float, 4> level_hold_ms{}; // ms, age of each hold
    float corr_smooth = 0.0f;             // smoothed correlation, -1..1
    float balance_smooth = 0.0f;          // smoothed balance of the correlation view
    float width_smooth = 0.0f;            // smoothed stereo width of the correlation view
    std::array<float, bit_lane_count> bit_lanes{}; // activity per bit, lane 0 = bit 23 (MSB); 1 = seen in
                                                   // the last call, then fading by 0.94 per call

    // Transport
    double sample_rate = 48000.0;             // Hz, as handed to the last ingest
    std::optional<double> transport_position; // s, as handed to the last ingest
};

} // namespace tonvik_ui::modules
