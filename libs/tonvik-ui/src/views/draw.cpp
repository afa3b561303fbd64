// One panel body: the view of a module kind.
#include "tonvik_ui/modules.h"
#include "tonvik_ui/ui.h"
#include "tonvik_ui/views/meters.h"
#include "tonvik_ui/views/spectrum.h"
#include "tonvik_ui/views/time_domain.h"
#include "tonvik_ui/views/waterfall.h"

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
    case K::bit_monitor:
    case K::track_info:
    case K::meter:
    case K::processing_advisor:
    case K::overview:
        return draw_background(inputs);
    }
}

} // namespace tonvik_ui::modules
