// A PNG file as 8-bit RGBA pixels, through libpng (native builds only: the
// screenshots come from a native browser).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tools_test {

struct Rgb {
    int r, g, b;
};

class PngImage {
public:
    // Throws std::runtime_error with libpng's message when the file is no PNG.
    static PngImage Read(const std::filesystem::path& path);

    int width() const { return width_; }
    int height() const { return height_; }
    Rgb At(int x, int y) const;  // x right, y down, from the top left; within the image

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> rgba_;
};

// "#1f77b4" -> {31, 119, 180}.
Rgb ParseColor(const std::string& hex);

}  // namespace tools_test
