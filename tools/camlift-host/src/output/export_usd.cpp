#include "output/export_usd.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "common/text.h"
#include "output/export_fbx.h"

namespace camlift_host {

namespace {

// The stage's unit is a centimetre, USD's usual one; a unit of the other
// exports (a metre, as in glTF) is 100 of them.
constexpr double kUnitsPerMetre = 100.0;

void PutLe(std::string& out, std::uint32_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
}

std::uint32_t Crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string Triple(const Vec3& v, double scale = 1.0) {
    return "(" + ShortestDouble(v[0] * scale) + ", " + ShortestDouble(v[1] * scale) + ", " +
           ShortestDouble(v[2] * scale) + ")";
}

}  // namespace

std::string UsdPrimName(const std::string& name) {
    std::string out;
    for (unsigned char c : name)
        out += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
                   ? static_cast<char>(c)
                   : '_';
    if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(out.begin(), '_');
    return out;
}

std::string UsdaText(const ExportCamera& camera) {
    const std::string rate = ShortestDouble(static_cast<double>(camera.rate_num) /
                                            static_cast<double>(camera.rate_den));
    const std::string prim = UsdPrimName(camera.name);
    std::string text;
    text += "#usda 1.0\n(\n";
    text += "    defaultPrim = \"" + prim + "\"\n";
    text += "    doc = \"camlift-host: the camera of an RPF sequence, keyed on its frame numbers\"\n";
    text += "    metersPerUnit = 0.01\n";
    text += "    upAxis = \"Y\"\n";
    text += "    timeCodesPerSecond = " + rate + "\n";
    text += "    framesPerSecond = " + rate + "\n";
    text += "    startTimeCode = " + std::to_string(camera.keys.front().frame) + "\n";
    text += "    endTimeCode = " + std::to_string(camera.keys.back().frame) + "\n";
    text += ")\n\n";
    text += "def Xform \"" + prim + "\"\n{\n";
    text += "    double3 xformOp:translate.timeSamples = {\n";
    for (const ExportKey& k : camera.keys)
        text += "        " + std::to_string(k.frame) + ": " + Triple(k.translation, kUnitsPerMetre) + ",\n";
    text += "    }\n";
    // rotateXYZ turns about X, then Y, then Z; each key's angles are the set
    // nearest the key before, so the samples interpolate the short way.
    text += "    double3 xformOp:rotateXYZ.timeSamples = {\n";
    Vec3 before{};
    for (std::size_t i = 0; i < camera.keys.size(); ++i) {
        const ExportKey& k = camera.keys[i];
        before = EulerDegrees(RotationMatrix(k.rotation), EulerOrder::Xyz, i > 0 ? &before : nullptr);
        text += "        " + std::to_string(k.frame) + ": " + Triple(before) + ",\n";
    }
    text += "    }\n";
    text += "    uniform token[] xformOpOrder = [\"xformOp:translate\", \"xformOp:rotateXYZ\"]\n\n";
    const double hfov = 2.0 * std::atan(std::tan(camera.yfov / 2.0) * camera.aspect_ratio);
    const double width = kFbxFilmWidthMm;
    text += "    def Camera \"Camera\"\n    {\n";
    text += "        # The lens and the film back are in tenths of a scene unit (millimetres): the\n";
    text += "        # film is the plate's shape and its width frames the render's field of view.\n";
    text += "        float focalLength = " + ShortestDouble(width / 2.0 / std::tan(hfov / 2.0)) + "\n";
    text += "        float horizontalAperture = " + ShortestDouble(width) + "\n";
    text += "        float verticalAperture = " + ShortestDouble(width / camera.aspect_ratio) + "\n";
    text += "        float2 clippingRange = (10, 1000000)\n";
    text += "        token projection = \"perspective\"\n";
    text += "    }\n}\n";
    return text;
}

std::string UsdzOf(const std::string& name, const std::string& layer) {
    if (layer.size() > 0xFFFFFFF0u) throw ExportRefused("the USD layer is too large for a zip archive");
    const std::uint32_t crc = Crc32(layer), size = static_cast<std::uint32_t>(layer.size());
    constexpr std::uint32_t kDosDate = (0u << 9) | (1u << 5) | 1u;  // 1980-01-01, 00:00: the same bytes every time
    // The local header's extra field pads the data to 64 bytes, as USD
    // packages want: a block of id 0x1986 whose data is zeros.
    const std::size_t head = 30 + name.size() + 4;
    const std::size_t pad = (64 - head % 64) % 64;
    std::string out;
    // The fields the local header and the central directory's entry share.
    auto entry = [&] {
        PutLe(out, 10, 2);  // version needed: stored
        PutLe(out, 0, 2);   // flags
        PutLe(out, 0, 2);   // stored
        PutLe(out, 0, 2);   // time
        PutLe(out, kDosDate, 2);
        PutLe(out, crc, 4);
        PutLe(out, size, 4);
        PutLe(out, size, 4);
        PutLe(out, static_cast<std::uint32_t>(name.size()), 2);
    };
    PutLe(out, 0x04034b50u, 4);
    entry();
    PutLe(out, static_cast<std::uint32_t>(4 + pad), 2);
    out += name;
    PutLe(out, 0x1986u, 2);
    PutLe(out, static_cast<std::uint32_t>(pad), 2);
    out.append(pad, '\0');
    out += layer;
    const std::size_t directory = out.size();
    PutLe(out, 0x02014b50u, 4);
    PutLe(out, 10, 2);  // made by
    entry();
    PutLe(out, 0, 2);  // extra
    PutLe(out, 0, 2);  // comment
    PutLe(out, 0, 2);  // disk
    PutLe(out, 0, 2);  // internal attributes
    PutLe(out, 0, 4);  // external attributes
    PutLe(out, 0, 4);  // the local header's offset
    out += name;
    const std::size_t directory_size = out.size() - directory;
    PutLe(out, 0x06054b50u, 4);
    PutLe(out, 0, 2);
    PutLe(out, 0, 2);
    PutLe(out, 1, 2);
    PutLe(out, 1, 2);
    PutLe(out, static_cast<std::uint32_t>(directory_size), 4);
    PutLe(out, static_cast<std::uint32_t>(directory), 4);
    PutLe(out, 0, 2);
    return out;
}

std::string UsdzBytes(const ExportCamera& camera) { return UsdzOf("camera.usda", UsdaText(camera)); }

}  // namespace camlift_host
