/*
 * Decodes a whole PNG through libpng's simplified API into a packed RGBA buffer and hands out
 * single pixels without their alpha, in the same type that a hex colour is parsed into.
 */
#include "png_image.h"

#include <png.h>

#include <stdexcept>

namespace tools_test {

PngImage PngImage::Read(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.string().c_str()) == 0) {
        throw std::runtime_error(path.string() + ": " + image.message);
    }
    // Set between begin and finish: libpng converts the file's own pixel layout to this one, and
    // PNG_IMAGE_SIZE below is computed from it.
    image.format = PNG_FORMAT_RGBA;
    PngImage out;
    out.width_ = static_cast<int>(image.width);
    out.height_ = static_cast<int>(image.height);
    out.rgba_.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, out.rgba_.data(), 0, nullptr) == 0) {
        const std::string message = image.message;
        png_image_free(&image);
        throw std::runtime_error(path.string() + ": " + message);
    }
    return out;
}

Rgb PngImage::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) {
        throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is off the image");
    }
    // Rows follow each other without padding, four bytes a pixel: at width 10, pixel (3, 2) starts
    // at (2 * 10 + 3) * 4 = 92.
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                            static_cast<std::size_t>(x)) *
                           4;
    return {rgba_[at], rgba_[at + 1], rgba_[at + 2]};
}

Rgb ParseColor(const std::string& hex) {
    if (hex.size() != 7 || hex[0] != '#') throw std::invalid_argument("not a #rrggbb colour: " + hex);
    const unsigned long value = std::stoul(hex.substr(1), nullptr, 16);
    return {static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
            static_cast<int>(value & 0xFF)};
}

}  // namespace tools_test
