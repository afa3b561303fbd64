// The overview card as PNG: the SVG text rendered by librsvg into a cairo image, encoded as 8-bit RGBA by
// gdk-pixbuf (cairo's own writer drops the alpha channel of opaque images).
// Fonts come from fontconfig (the installed system fonts); the card's font lists fall back through it.

#include "tonvik_export/overview.h"

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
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
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
template <class T> using Owned = std::unique_ptr<T, Unref>;

// Rounds half away from zero in 32-bit floats and limits to the unsigned 32-bit range.
std::uint32_t scaled_size(double units, float scale) {
    const float v = std::round(float(units) * scale);
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967295.0f) return 4294967295u;
    return std::uint32_t(v);
}

// The document's size in user units. librsvg gives none for a percentage width or height (the default is
// 100%); such a size is relative to the viewBox, so a document with only a viewBox takes the viewBox's size.
bool document_size(RsvgHandle* handle, double& width, double& height) {
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) return true;
    gboolean has_width = FALSE, has_height = FALSE, has_viewbox = FALSE;
    RsvgLength w{}, h{};
    RsvgRectangle viewbox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &w, &has_height, &h, &has_viewbox, &viewbox);
    if (!has_viewbox || w.unit != RSVG_UNIT_PERCENT || h.unit != RSVG_UNIT_PERCENT) return false;
    width = w.length * viewbox.width;
    height = h.length * viewbox.height;
    return true;
}

// Copies cairo's premultiplied native-endian ARGB words into straight RGBA bytes.
void unpremultiply(cairo_surface_t* surface, GdkPixbuf* pixels) {
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int in_stride = cairo_image_surface_get_stride(surface);
    const int out_stride = gdk_pixbuf_get_rowstride(pixels);
    const unsigned char* in = cairo_image_surface_get_data(surface);
    guchar* out = gdk_pixbuf_get_pixels(pixels);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(in + std::ptrdiff_t(y) * in_stride);
        guchar* o = out + std::ptrdiff_t(y) * out_stride;
        for (int x = 0; x < width; ++x, o += 4) {
            const std::uint32_t p = row[x];
            const std::uint32_t a = p >> 24;
            auto straight = [a](std::uint32_t c) { return guchar(a == 0 ? 0 : (c * 255 + a / 2) / a); };
            o[0] = straight((p >> 16) & 0xFF);
            o[1] = straight((p >> 8) & 0xFF);
            o[2] = straight(p & 0xFF);
            o[3] = guchar(a);
        }
    }
}

} // namespace

PngResult overview_png(std::string_view svg, float scale) {
    GError* raw_error = nullptr;
    Owned<RsvgHandle> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &raw_error));
    Owned<GError> error(raw_error);
    if (!handle) return std::string(error ? error->message : "SVG could not be parsed");

    double width_units = 0.0, height_units = 0.0;
    if (!document_size(handle.get(), width_units, height_units) || !(width_units > 0.0) ||
        !(height_units > 0.0))
        return std::string("SVG has an invalid size");

    const std::uint32_t width = scaled_size(width_units, scale);
    const std::uint32_t height = scaled_size(height_units, scale);
    if (width == 0 || height == 0 || width > kMaxWidth || height > std::uint32_t(INT_MAX))
        return std::string("pixmap alloc failed");
    // A new image surface starts fully transparent (all zero, premultiplied ARGB).
    Owned<cairo_surface_t> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(width), int(height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return std::string("pixmap alloc failed");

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

    Owned<GdkPixbuf> pixels(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, int(width), int(height)));
    if (!pixels) return std::string("pixmap alloc failed");
    unpremultiply(surface.get(), pixels.get());
    gchar* buffer = nullptr;
    gsize size = 0;
    raw_error = nullptr;
    if (!gdk_pixbuf_save_to_buffer(pixels.get(), &buffer, &size, "png", &raw_error, nullptr)) {
        Owned<GError> encode_error(raw_error);
        return std::string(encode_error ? encode_error->message : "PNG encoding failed");
    }
    std::vector<std::uint8_t> png(reinterpret_cast<const std::uint8_t*>(buffer),
                                  reinterpret_cast<const std::uint8_t*>(buffer) + size);
    g_free(buffer);
    return png;
}

} // namespace tonvik_export
