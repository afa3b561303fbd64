// Draws assets/logo.png: the maker's wordmark (Quorbell), 318 x 66 RGBA, white on transparent (the header
// tints it and shows the product's name beside it).
// Build and run once: cc make_logo.c $(pkg-config --cflags --libs cairo cairo-ft freetype2) && ./a.out <font>
// <out>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    FT_Library lib;
    FT_Face face;
    if (FT_Init_FreeType(&lib) || FT_New_Face(lib, argv[1], 0, &face)) return 1;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 318, 66);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    // The mark: three rising bars, a level meter.
    for (int i = 0; i < 3; ++i) {
        double h = 22 + 10 * i;
        cairo_rectangle(cr, 4 + 12 * i, 58 - h, 8, h);
    }
    cairo_fill(cr);
    cairo_font_face_t* ff = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_set_font_face(cr, ff);
    // The widest size at which the word fits beside the mark.
    const char* word = "QUORBELL";
    double size = 52;
    cairo_text_extents_t e;
    for (;; size -= 1) {
        cairo_set_font_size(cr, size);
        cairo_text_extents(cr, word, &e);
        if (e.x_advance <= 318 - 50 - 2) break;
    }
    cairo_move_to(cr, 50, 58 - (52 - size) / 2);
    cairo_show_text(cr, word);
    cairo_destroy(cr);
    int rc = cairo_surface_write_to_png(s, argv[2]) != CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return rc;
}
