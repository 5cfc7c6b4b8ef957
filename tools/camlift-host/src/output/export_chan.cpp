#include "output/export_chan.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace camlift_host {

std::string ChanText(const ExportCamera& camera) {
    const double vfov = camera.yfov * 180.0 / 3.141592653589793;
    constexpr int kDigits = std::numeric_limits<double>::max_digits10;
    std::string text;
    char line[512];
    for (const ExportKey& k : camera.keys) {
        std::snprintf(line, sizeof line, "%ld %.*g %.*g %.*g %.*g %.*g %.*g %.*g\n", k.frame, kDigits, k.translation[0],
                      kDigits, k.translation[1], kDigits, k.translation[2], kDigits, k.angles_zxy[0], kDigits,
                      k.angles_zxy[1], kDigits, k.angles_zxy[2], kDigits, vfov);
        text += line;
    }
    return text;
}

}  // namespace camlift_host
