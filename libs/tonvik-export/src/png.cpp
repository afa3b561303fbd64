// The overview card as PNG: the SVG text rendered by librsvg into a cairo image, encoded by cairo.
// Fonts come from fontconfig (the installed system fonts); the card's font lists fall back through it.

#include "tonvik_export/overview.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <climits>
#include <cmath>
#include <memory>

namespace tonvik_export {
namespace {

constexpr std::uint32_t kMaxWidth = 0x1FFFFFFF;

struct Unref {
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    void operator()(cairo_t* c) const { cairo_destroy(c); }
    void operator()(GError* e) const { g_error_free(e); }
};
template <class T> using Owned = std::unique_ptr<T, Unref>;

// Rounds half away from zero in 32-bit floats and limits to the unsigned 32-bit range.
std::uint32_t scaled_size(double units, float scale) {
    const float v = std::round(float(units) * scale);
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967295.0f) return 4294967295u;
    return std::uint32_t(v);
}

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

PngResult overview_png(std::string_view svg, float scale) {
    GError* raw_error = nullptr;
    Owned<RsvgHandle> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &raw_error));
    Owned<GError> error(raw_error);
    if (!handle) return std::string(error ? error->message : "SVG could not be parsed");

    double width_units = 0.0, height_units = 0.0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width_units, &height_units) ||
        !(width_units > 0.0) || !(height_units > 0.0))
        return std::string("SVG has an invalid size");

    const std::uint32_t width = scaled_size(width_units, scale);
    const std::uint32_t height = scaled_size(height_units, scale);
    if (width == 0 || height == 0 || width > kMaxWidth || height > std::uint32_t(INT_MAX))
        return std::string("pixmap alloc failed");
    // A new image surface starts fully transparent (all zero, premultiplied ARGB).
    Owned<cairo_surface_t> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::string("pixmap alloc failed");

    Owned<cairo_t> cr(cairo_create(surface.get()));
    cairo_scale(cr.get(), scale, scale);
    const RsvgRectangle viewport{0.0, 0.0, width_units, height_units};
    raw_error = nullptr;
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &raw_error)) {
        Owned<GError> render_error(raw_error);
        return std::string(render_error ? render_error->message : "SVG could not be rendered");
    }
    cr.reset();
    cairo_surface_flush(surface.get());

    std::vector<std::uint8_t> png;
    const cairo_status_t status = cairo_surface_write_to_png_stream(surface.get(), append_bytes, &png);
    if (status != CAIRO_STATUS_SUCCESS) return std::string(cairo_status_to_string(status));
    return png;
}

} // namespace tonvik_export
