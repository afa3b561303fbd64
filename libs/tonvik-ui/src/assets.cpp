/*
 * Hands out the embedded logo PNG as raw bytes, or decodes it with stb_image into RGBA pixels,
 * throwing when decoding fails or the size differs from logo_width × logo_height.
 */
#include "tonvik_ui/assets.h"

#include <stb_image.h>

#include <stdexcept>

extern const unsigned char tonvik_asset_logo_png[];
extern const std::size_t tonvik_asset_logo_png_size;

namespace tonvik_ui::assets {

std::span<const unsigned char> logo_png() {
    return {tonvik_asset_logo_png, tonvik_asset_logo_png_size};
}

std::vector<std::uint8_t> logo_rgba() {
    int w = 0, h = 0, channels = 0;
    unsigned char* data = stbi_load_from_memory(
        tonvik_asset_logo_png, static_cast<int>(tonvik_asset_logo_png_size), &w, &h, &channels, 4);
    // Asking for 4 channels gives RGBA whatever the PNG stores, so the copy below is always w × h
    // × 4 bytes.
    if (!data || w != logo_width || h != logo_height) {
        stbi_image_free(data);
        throw std::runtime_error("embedded logo is damaged");
    }
    // Copied into a vector so the stb buffer can be freed at once.
    std::vector<std::uint8_t> rgba(data, data + std::size_t(w) * h * 4);
    stbi_image_free(data);
    return rgba;
}

} // namespace tonvik_ui::assets
