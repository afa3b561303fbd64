// One panel body: the view of a module kind.
#include "tonvik_ui/modules.h"
#include "tonvik_ui/views/file_views.h"
#include "tonvik_ui/views/meters.h"
#include "tonvik_ui/views/readout.h"
#include "tonvik_ui/views/spectrum.h"
#include "tonvik_ui/views/stereo_meters.h"
#include "tonvik_ui/views/time_domain.h"
#include "tonvik_ui/views/waterfall.h"

namespace tonvik_ui::modules {

namespace state = tonvik_core::state;

// Builds a copy of the inputs in which only the snapshot changes, then hands it to the view for
// `kind`. Views that keep smoothing or layout state across frames also get this Modules object.
// The waterfall settings and the spectrogram colormap flag are passed by reference, so their views
// can change them.
void Modules::draw(state::ModuleKind kind, const views::DrawInputs& measured,
                   state::WaterfallSettings& waterfall, bool& spectro_fixed_colormap) {
    // Every view reads the levels as the user sees them: a level decayed below silence reads as silence.
    const tonvik_dsp::engine::MeterSnapshot shown = views::shown_snapshot(measured.snapshot);
    const views::DrawInputs inputs{shown,           measured.history,     measured.theme,
                                   measured.target, measured.sample_rate, measured.analysis};
    using K = state::ModuleKind;
    // Each listed kind returns straight from its view. A value outside these cases reaches the end
    // and draws nothing.
    switch (kind) {
    case K::spectrum:
        return views::draw_spectrum(*this, inputs);
    case K::spectrum_bars:
        return views::draw_spectrum_bars(*this, inputs);
    case K::spectrogram:
        return views::draw_spectrogram(*this, inputs, spectro_fixed_colormap);
    case K::waterfall:
        return views::draw_waterfall(*this, inputs, waterfall);
    case K::waveform:
        return views::draw_waveform(*this, inputs);
    case K::loudness:
        return views::draw_loudness(*this, inputs);
    case K::levels:
        return views::draw_levels(*this, inputs);
    case K::goniometer:
        return views::draw_goniometer(inputs);
    case K::scope:
        return views::draw_scope(inputs);
    case K::correlation:
        return views::draw_correlation(*this, inputs);
    case K::bit_monitor:
        return views::draw_bit_monitor(*this, inputs);
    case K::track_info:
        return views::draw_track_info(inputs);
    case K::meter:
        return views::draw_meter(inputs);
    case K::processing_advisor:
        return views::draw_processing_advisor(inputs);
    case K::overview:
        return views::draw_overview(*this, inputs);
    }
}

// For each listed kind, steps the state that the loudness, levels and correlation views otherwise
// step while drawing. `dt` is in seconds; the advance functions take milliseconds, so 0.016 s
// becomes 16 ms. A kind listed twice is advanced twice.
void Modules::advance_undrawn(std::span<const state::ModuleKind> kinds,
                              const tonvik_dsp::engine::MeterSnapshot& snapshot, float dt) {
    // Uses the same shown levels as the draw path, so stepped state matches what a drawn view
    // would compute.
    const tonvik_dsp::engine::MeterSnapshot shown = views::shown_snapshot(snapshot);
    using K = state::ModuleKind;
    for (const K kind : kinds) {
        if (kind == K::loudness) views::advance_loudness(*this, shown, dt * 1000.0f);
        if (kind == K::levels) views::advance_levels(*this, shown, dt * 1000.0f);
        if (kind == K::correlation) views::smooth_stereo(*this, shown);
    }
}

} // namespace tonvik_ui::modules
