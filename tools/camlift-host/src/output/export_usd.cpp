#include "output/export_usd.h"

#include <cmath>

#include "common/text.h"
#include "output/export_fbx.h"

namespace camlift_host {

namespace {

// The stage's unit is a centimetre, USD's usual one; a unit of the other
// exports (a metre, as in glTF) is 100 of them.
constexpr double kUnitsPerMetre = 100.0;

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

}  // namespace camlift_host
