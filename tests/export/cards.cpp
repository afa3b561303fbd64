/*
 * Builds the three sample cards the export tests draw, and turns PNG bytes or an SVG document into
 * an `Image` of pixels using cairo and librsvg. `cards()` assembles each analysis from the
 * `master` series generator and `dark_style`, then adds non-finite values or missing fields so
 * that gaps, silence and a missing target get exercised. `decode_png` streams the bytes to cairo
 * through `PngReader` and `read_png`. `render_svg` draws onto a fresh ARGB32 surface. Both copy
 * the pixels out with `copy_out` and then destroy their surface.
 */
#include "cards.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace export_test {
namespace {

// NaN and infinities are placed in the series so that the cards contain non-finite points.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The pixel tests count these exact colours in rendered images, so changing one changes what they
// find.
tonvik_export::ExportStyle dark_style() {
    tonvik_export::ExportStyle s;
    s.bg = "#101214";
    s.panel = "#16191C";
    s.grid = "#2A2F35";
    s.text = "#E8EAED";
    s.text_dim = "#8A9099";
    s.accent = "#60D8CD";
    s.accent_alt = "#F2B950";
    s.target_ring = "#7FA7FF";
    s.alert = "#FF5A5F";
    return s;
}

// n points of a loud master: short-term swelling around -10 LUFS, peaks near 0 dBTP.
std::vector<tonvik_media::OverviewPoint> master(std::size_t n, double duration) {
    std::vector<tonvik_media::OverviewPoint> points;
    for (std::size_t i = 0; i < n; ++i) {
        // t runs from 0 up to (n-1)/n and never reaches 1, so times stay below `duration`; with
        // n=100 and 187.3 s, the last point sits at 185.427 s.
        const double t = double(i) / double(n);
        points.push_back({t * duration, float(-12.0 + 4.0 * std::sin(6.0 * t)),
                          float(-1.5 + 1.2 * std::cos(9.0 * t)), float(-14.0 + 3.0 * std::sin(5.0 * t))});
    }
    return points;
}

} // namespace

std::vector<Card> cards() {
    std::vector<Card> out;

    // Loud, tagged, over both target limits; the peak series has a gap.
    Card loud{"loud-over-target", {}, dark_style()};
    auto& a = loud.analysis;
    a.file_name = "master.flac";
    a.path = "/music/master.flac";
    a.codec = "FLAC";
    a.overview = master(100, 187.3);
    // Two leading points at 0 dB put the peak line's start on the outer ring.
    a.overview[0].peak = 0.0f;
    a.overview[1].peak = 0.0f;
    // Indices 40 and 41 need at least 42 points, which `master(100, ...)` gives; both break the
    // peak line.
    a.overview[40].peak = kNaN;
    a.overview[41].peak = -kInf;
    a.title = "Rock & Roll <Live>";
    a.artist = "The \"Band\"";
    a.bits_per_sample = 16;
    a.kbps = 1011;
    a.duration_s = 187.3;
    a.size_bytes = 23670000;
    a.integrated = -9.7;
    a.lra = 6.2;
    a.tp_l = 0.8f;
    a.tp_r = 0.6f;
    a.tp_max = 0.8f;
    a.sample_peak = -0.1f;
    a.rms = -12.3f;
    a.crest = 12.2f;
    a.plr = 10.5f;
    a.sample_rate = 44100;
    a.channels = 2;
    loud.style.target_name = "Streaming & Web";
    loud.style.target_lufs = -12.0f;
    loud.style.tp_ceiling = 0.0f;
    out.push_back(loud);

    // Digital silence without tags or bitrate, judged against a loudness target only.
    Card quiet{"silence-good-to-go", {}, dark_style()};
    auto& s = quiet.analysis;
    s.file_name = "silence.wav";
    s.path = "/tmp/silence.wav";
    s.codec = "PCM";
    // Twelve points 5 s apart, with one level at minus infinity and the others at the -120 floor.
    for (int i = 0; i < 12; ++i)
        s.overview.push_back({i * 5.0, -kInf, -120.0f, -120.0f});
    s.duration_s = 59.6;
    // Minus infinity for integrated loudness exercises the no-value case.
    s.integrated = -std::numeric_limits<double>::infinity();
    s.lra = 0.0;
    s.tp_l = s.tp_r = s.tp_max = s.sample_peak = s.rms = -120.0f;
    s.crest = 0.0f;
    s.plr = kNaN;
    s.sample_rate = 48000;
    s.channels = 1;
    quiet.style.target_name = "EBU R 128";
    quiet.style.target_lufs = -23.0f;
    out.push_back(quiet);

    // An artist but no target: no verdict and no target circles; the short-term series has a gap.
    Card plain{"no-target", {}, dark_style()};
    auto& p = plain.analysis;
    p.file_name = "demo.mp3";
    p.path = "demo.mp3";
    p.codec = "MP3";
    p.overview = master(30, 95.0);
    // Indices 10 and 11 need at least 12 points, which `master(30, ...)` gives.
    p.overview[10].short_term = -kInf;
    p.overview[11].short_term = -kInf;
    p.artist = "Someone";
    p.kbps = 320;
    p.duration_s = 95.0;
    p.integrated = -14.04;
    p.lra = 4.96;
    p.tp_max = -1.05f;
    p.sample_peak = -1.3f;
    p.rms = -17.0f;
    p.crest = 15.7f;
    p.plr = 12.99f;
    p.sample_rate = 44100;
    p.channels = 2;
    out.push_back(plain);

    return out;
}

namespace {

Image copy_out(cairo_surface_t* surface) {
    Image image;
    // A failed decode or allocation leaves an error surface, so the result is an empty image with
    // width 0.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return image;
    // Pending drawing must reach memory before the raw data is read.
    cairo_surface_flush(surface);
    image.width = cairo_image_surface_get_width(surface);
    image.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // The stride can exceed width*4, so rows are copied one at a time; at width 1720 that is 6880
    // bytes per row.
    image.pixels.resize(std::size_t(image.width) * std::size_t(image.height));
    for (int y = 0; y < image.height; ++y)
        std::memcpy(&image.pixels[std::size_t(y) * std::size_t(image.width)],
                    data + std::ptrdiff_t(y) * stride, std::size_t(image.width) * 4);
    return image;
}

struct PngReader {
    const std::vector<std::uint8_t>& bytes;
    std::size_t at = 0;
};

// Cairo calls this repeatedly for consecutive chunks; `at` advances past each chunk that is
// delivered.
cairo_status_t read_png(void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<PngReader*>(closure);
    // Reading past the end reports an error instead of reading out of bounds, so truncated input
    // yields an empty image.
    if (r->at + length > r->bytes.size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->bytes.data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

Image decode_png(const std::vector<std::uint8_t>& png) {
    PngReader reader{png};
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read_png, &reader);
    Image image = copy_out(surface);
    cairo_surface_destroy(surface);
    return image;
}

Image render_svg(const std::string& svg, double scale) {
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), nullptr);
    if (!handle) return {};
    // The surface is 860x600 (the card's size) times `scale`, rounded; scale 2 gives 1720x1200.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::lround(860 * scale)),
                                                          int(std::lround(600 * scale)));
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    // The viewport is given in unscaled units; `cairo_scale` maps it onto the whole surface.
    const RsvgRectangle viewport{0, 0, 860, 600};
    rsvg_handle_render_document(handle, cr, &viewport, nullptr);
    cairo_destroy(cr);
    Image image = copy_out(surface);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return image;
}

} // namespace export_test
