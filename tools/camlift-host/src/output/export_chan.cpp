#include "output/export_chan.h"

#include <charconv>

namespace camlift_host {

namespace {

// The shortest text that reads back to the same double.
void Put(std::string& text, double value) {
    char buffer[32];
    const char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    text += ' ';
    text.append(buffer, static_cast<std::size_t>(end - buffer));
}

}  // namespace

void StreamChan(const ExportCamera& camera, const PutBytes& put) {
    const double vfov = camera.yfov * 180.0 / 3.141592653589793;
    std::string text;
    constexpr std::size_t kPiece = 1 << 16;
    text.reserve(kPiece + 512);
    char frame[24];
    for (const ExportKey& k : camera.keys) {
        text.append(frame, static_cast<std::size_t>(std::to_chars(frame, frame + sizeof frame, k.frame).ptr - frame));
        for (double v : {k.translation[0], k.translation[1], k.translation[2], k.angles_zxy[0], k.angles_zxy[1],
                         k.angles_zxy[2], vfov})
            Put(text, v);
        text += '\n';
        if (text.size() >= kPiece) {
            put(text);
            text.clear();
        }
    }
    put(text);
}

std::string ChanText(const ExportCamera& camera) {
    std::string text;
    StreamChan(camera, [&text](std::string_view piece) { text += piece; });
    return text;
}

}  // namespace camlift_host
