// One panel body: the view of a module kind.
#include "tonvik_ui/modules.h"
#include "tonvik_ui/ui.h"
#include "tonvik_ui/views/file_views.h"
#include "tonvik_ui/views/meters.h"
#include "tonvik_ui/views/spectrum.h"
#include "tonvik_ui/views/stereo_meters.h"
#include "tonvik_ui/views/time_domain.h"

namespace tonvik_ui::modules {

namespace state = tonvik_core::state;

namespace {

// What a view not built yet shows: its plot background.
void draw_background(const views::DrawInputs& in) {
    const ImRect r = ui::plot_area();
    const ui::Painter p(r);
    p.rect_filled(r, in.theme.plot_bg, 3.0f);
}

} // namespace

void Modules::draw(state::ModuleKind kind, const views::DrawInputs& inputs,
                   state::WaterfallSettings& waterfall, bool& spectro_fixed_colormap) {
    using K = state::ModuleKind;
    (void)waterfall;
    switch (kind) {
    case K::spectrum:
        return views::draw_spectrum(*this, inputs);
    case K::spectrum_bars:
        return views::draw_spectrum_bars(*this, inputs);
    case K::spectrogram:
        return views::draw_spectrogram(*this, inputs, spectro_fixed_colormap);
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
    case K::waterfall:
        return draw_background(inputs);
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

} // namespace tonvik_ui::modules
