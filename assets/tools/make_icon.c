// Draws the application's icon (packaging/icons/tonvik-<size>.png): a rounded square in the "aurora"
// background with a spectrum-like row of bars in its bar colours, mint to lavender, square RGBA.
// Build and run once per size: cc make_icon.c $(pkg-config --cflags --libs cairo) -lm && ./a.out <size> <out>
#include <cairo.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

static void rounded_rectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int size = atoi(argv[1]);
    if (size < 16 || size > 1024) return 2;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, size / 256.0, size / 256.0); // drawn on a 256 × 256 grid

    // The tile: the theme's background with a faint outline.
    rounded_rectangle(cr, 8, 8, 240, 240, 44);
    cairo_set_source_rgb(cr, 0x0a / 255.0, 0x0d / 255.0, 0x14 / 255.0);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0x97 / 255.0, 0xa0 / 255.0, 0xb5 / 255.0, 0.35);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);

    // Seven bars under a spectrum-like envelope, coloured along the bar ramp.
    static const double heights[] = {0.42, 0.70, 0.92, 0.78, 0.56, 0.66, 0.38};
    const int bars = 7;
    const double left = 44, right = 212, bottom = 204, top = 52, gap = 8;
    const double width = (right - left - gap * (bars - 1)) / bars;
    for (int i = 0; i < bars; ++i) {
        const double t = i / (double)(bars - 1);
        const double r = (0x60 + t * (0xaa - 0x60)) / 255.0, g = (0xd8 + t * (0x96 - 0xd8)) / 255.0,
                     b = (0xcd + t * (0xeb - 0xcd)) / 255.0;
        const double h = heights[i] * (bottom - top);
        rounded_rectangle(cr, left + i * (width + gap), bottom - h, width, h, 5);
        cairo_set_source_rgb(cr, r, g, b);
        cairo_fill(cr);
    }
    // The reference line a target draws across the meters.
    cairo_set_source_rgb(cr, 0xed / 255.0, 0xbb / 255.0, 0x64 / 255.0);
    cairo_rectangle(cr, 36, 88, 184, 6);
    cairo_fill(cr);

    cairo_destroy(cr);
    const int rc = cairo_surface_write_to_png(s, argv[2]) != CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return rc;
}
