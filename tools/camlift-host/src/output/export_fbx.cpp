/*
 * Builds the bytes of a binary FBX scene that holds one animated camera. FbxBytes first turns
 * frame numbers into FBX times and quaternions into Euler angles, and refuses a camera whose times
 * do not fit or do not rise. From those arrays it fills a tree of named nodes, with the helpers
 * above it filling the larger subtrees, and hands the top-level nodes to fbx::File. Objects lie
 * side by side in the file and are joined by numeric id, so the ids, the counts in Definitions and
 * the links in Connections have to change together.
 */
#include "output/export_fbx.h"

#include <cmath>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "output/fbx_records.h"

namespace camlift_host {

namespace {

using fbx::Node;

constexpr double kPi = 3.141592653589793;
constexpr double kMmPerInch = 25.4;

// Object ids; 0 is the scene's root.
constexpr std::int64_t kModel = 100, kAttribute = 101, kStack = 102, kLayer = 103, kTranslationNode = 104,
                       kRotationNode = 105, kCurves = 110;  // six curves from here, translation X Y Z then rotation

// FBX names an object "name\0\1Class" in binary files.
std::string ObjectName(const std::string& name, const std::string& type) {
    // The length is given because the separator starts with a zero byte, at which a plain C string
    // would end and leave the separator empty.
    return name + std::string("\0\1", 2) + type;
}

// A Properties70 entry: name, type, label, flags, then the values.
Node& P(Node& props, const std::string& name, const std::string& type, const std::string& label,
        const std::string& flags) {
    // Returns the new entry, not the property list, so that the caller can chain the values onto
    // it.
    return props.Add("P").String(name).String(type).String(label).String(flags);
}
// Enums go through here too: they are stored as integers but carry an empty label, where a plain
// int is labelled Integer.
void PInt(Node& props, const std::string& name, const std::string& type, std::int32_t v) {
    P(props, name, type, type == "int" ? "Integer" : "", "").Int(v);
}
// The flag "A" marks a property as animatable; the default leaves it static.
void PDouble(Node& props, const std::string& name, double v, const std::string& flags = "") {
    P(props, name, "double", "Number", flags).Double(v);
}
void PTime(Node& props, const std::string& name, std::int64_t v) { P(props, name, "KTime", "Time", "").Long(v); }
void PVector(Node& props, const std::string& name, const std::string& type, const Vec3& v,
             const std::string& flags = "") {
    P(props, name, type, "", flags).Double(v[0]).Double(v[1]).Double(v[2]);
}

// The export camera looks along -Z with +Y up; an FBX camera along +X: its
// rotation is the export one followed by a quarter turn about Y (X to -Z).
Mat3 FbxCameraRotation(const Quat& q) {
    // In columns, the result is minus the export Z, then the export Y, then the export X. With no
    // rotation, the FBX camera's +X lands on (0, 0, -1), the export's view direction, and +Y stays
    // up; as Euler angles that is 90 degrees about Y.
    const Mat3 r = RotationMatrix(q);
    return {-r[2], r[1], r[0], -r[5], r[4], r[3], -r[8], r[7], r[6]};
}

void Header(Node& ext) {
    ext.Add("FBXHeaderVersion").Int(1003);
    ext.Add("FBXVersion").Int(7400);
    ext.Add("EncryptionType").Int(0);
    Node& stamp = ext.Add("CreationTimeStamp");
    // A fixed stamp, the one the file id and the footer id go with; the
    // same camera gives the same bytes.
    for (const auto& [name, value] : std::vector<std::pair<const char*, int>>{{"Version", 1000},
                                                                              {"Year", 1970},
                                                                              {"Month", 1},
                                                                              {"Day", 1},
                                                                              {"Hour", 10},
                                                                              {"Minute", 0},
                                                                              {"Second", 0},
                                                                              {"Millisecond", 0}})
        stamp.Add(name).Int(value);
    ext.Add("Creator").String("camlift-host");
}

// The start and stop are FBX times, not frames or seconds, and are the same pair that the
// animation stack and the take carry.
void Settings(Node& settings, const ExportCamera& camera, std::int64_t start, std::int64_t stop) {
    settings.Add("Version").Int(1000);
    Node& props = settings.Add("Properties70");
    // Y up, Z towards the viewer, X right: the glTF export's world.
    PInt(props, "UpAxis", "int", 1);
    PInt(props, "UpAxisSign", "int", 1);
    PInt(props, "FrontAxis", "int", 2);
    PInt(props, "FrontAxisSign", "int", 1);
    PInt(props, "CoordAxis", "int", 0);
    PInt(props, "CoordAxisSign", "int", 1);
    // The original axes and unit repeat the current ones, since the keys are written in this world
    // without conversion.
    PInt(props, "OriginalUpAxis", "int", 1);
    PInt(props, "OriginalUpAxisSign", "int", 1);
    // Centimetres per unit: a unit is a metre, as in glTF.
    PDouble(props, "UnitScaleFactor", 100.0);
    PDouble(props, "OriginalUnitScaleFactor", 100.0);
    PVector(props, "AmbientColor", "ColorRGB", {0, 0, 0});
    P(props, "DefaultCamera", "KString", "", "").String("Producer Perspective");
    const int mode = FbxTimeMode(camera.rate_num, camera.rate_den);
    PInt(props, "TimeMode", "enum", mode);
    PInt(props, "TimeProtocol", "enum", 2);
    PInt(props, "SnapOnFrameMode", "enum", 0);
    PTime(props, "TimeSpanStart", start);
    PTime(props, "TimeSpanStop", stop);
    // The rate itself is written only under mode 14, the custom one. 60000/1001 has no mode of its
    // own in FbxTimeMode and so gives about 59.94 here, while 24/1 gives mode 11 and -1.
    PDouble(props, "CustomFrameRate",
            mode == 14 ? static_cast<double>(camera.rate_num) / static_cast<double>(camera.rate_den) : -1.0);
    P(props, "TimeMarker", "Compound", "", "");
    PInt(props, "CurrentTimeMarker", "int", -1);
}

// The counts mirror what FbxBytes writes: one each of the settings, model, attribute, stack and
// layer, two curve nodes and six curves, 13 in all. Adding an object there means raising its count
// here.
void Definitions(Node& defs) {
    defs.Add("Version").Int(100);
    const std::vector<std::pair<const char*, int>> types{{"GlobalSettings", 1}, {"Model", 1},
                                                         {"NodeAttribute", 1},  {"AnimationStack", 1},
                                                         {"AnimationLayer", 1}, {"AnimationCurveNode", 2},
                                                         {"AnimationCurve", 6}};
    int total = 0;
    for (const auto& t : types) total += t.second;
    defs.Add("Count").Int(total);
    for (const auto& [name, count] : types) defs.Add("ObjectType").String(name).Add("Count").Int(count);
}

void CameraAttribute(Node& attr, const ExportCamera& camera) {
    // The inverse of VerticalFov: the half-angle's tangent is multiplied by the aspect ratio. A
    // vertical tangent of 0.5 at aspect 2 gives 1.0, a horizontal field of view of 90 degrees.
    const double hfov = 2.0 * std::atan(std::tan(camera.yfov / 2.0) * camera.aspect_ratio);
    const double film_width = kFbxFilmWidthMm / kMmPerInch;  // inches
    // Half the film width over the tangent of the half-angle, in millimetres, whereas the film
    // sizes below are in inches. At 90 degrees the focal length is half the film width.
    const double focal = kFbxFilmWidthMm / 2.0 / std::tan(hfov / 2.0);
    Node& props = attr.Add("Properties70");
    PInt(props, "CameraProjectionType", "enum", 0);
    // The plate in pixels, its pixel aspect, and a film back of its shape whose
    // width fits the picture's: the focal length gives the render's horizontal
    // field of view across it.
    PDouble(props, "AspectWidth", camera.width);
    PDouble(props, "AspectHeight", camera.height);
    PInt(props, "AspectRatioMode", "enum", 2);  // fixed resolution
    PDouble(props, "PixelAspectRatio", camera.pixel_aspect);
    PDouble(props, "FilmWidth", film_width);
    // Dividing by the same aspect ratio that widened the angle makes the vertical field of view
    // across this height come back to yfov.
    PDouble(props, "FilmHeight", film_width / camera.aspect_ratio);
    PDouble(props, "FilmAspectRatio", camera.aspect_ratio);
    PInt(props, "ApertureMode", "enum", 3);  // focal length
    PInt(props, "GateFit", "enum", 2);       // horizontal
    P(props, "FocalLength", "Number", "", "A").Double(focal);
    P(props, "FieldOfView", "FieldOfView", "", "A").Double(hfov * 180.0 / kPi);
    P(props, "FieldOfViewX", "FieldOfViewX", "", "A").Double(hfov * 180.0 / kPi);
    P(props, "FieldOfViewY", "FieldOfViewY", "", "A").Double(camera.yfov * 180.0 / kPi);
    PDouble(props, "NearPlane", 0.1);
    PDouble(props, "FarPlane", 10000.0);
    attr.Add("TypeFlags").String("Camera");
    attr.Add("GeometryVersion").Int(124);
    attr.Add("Position").Double(0).Double(0).Double(0);
    attr.Add("Up").Double(0).Double(1).Double(0);
    // Looks along +X, in line with the camera axis that FbxCameraRotation assumes.
    attr.Add("LookAt").Double(1).Double(0).Double(0);
    attr.Add("ShowInfoOnMoving").Int(1);
    attr.Add("ShowAudio").Int(0);
    attr.Add("AudioColor").Double(0).Double(1).Double(0);
    attr.Add("CameraOrthoZoom").Double(1);
}

// The child comes before the parent. A property name goes with the "OP" kind, which links an
// object to a property of the parent; "OO" links object to object.
void Connect(Node& connections, const char* kind, std::int64_t child, std::int64_t parent,
             const char* property = nullptr) {
    Node& c = connections.Add("C").String(kind).Long(child).Long(parent);
    if (property) c.String(property);
}

}  // namespace

// Matches the fraction as given, without reducing it: 48/2 is not taken for 24 but falls to 14,
// and Settings then writes 24.0 as the custom rate.
int FbxTimeMode(std::int64_t num, std::int64_t den) {
    if (den == 1) {
        switch (num) {
            case 24:
                return 11;
            case 25:
                return 10;
            case 30:
                return 6;
            case 60:
                return 3;
            default:
                return 14;
        }
    }
    if (den == 1001 && num == 24000) return 13;
    if (den == 1001 && num == 30000) return 9;  // NTSC, full frame
    return 14;
}

// Needs at least one key, since the first and last are read without a check; CameraForExport
// refuses a camera that has none.
std::string FbxBytes(const ExportCamera& camera) {
    const std::size_t count = camera.keys.size();
    std::vector<std::int64_t> times;
    times.reserve(count);
    for (const ExportKey& k : camera.keys) {
        try {
            // The range error is turned into ExportRefused, so that callers get the one refusal
            // type that export.h promises, with the frame named.
            times.push_back(fbx::KTime(k.frame, camera.rate_num, camera.rate_den));
        } catch (const std::range_error&) {
            throw ExportRefused("frame " + std::to_string(k.frame) + "'s time does not fit FBX's 64-bit time");
        }
    }
    // Curve key times have to rise strictly. Two different frames can meet on one time when the
    // rate is so high that a frame is shorter than one unit of FBX time.
    for (std::size_t i = 1; i < count; ++i)
        if (!(times[i] > times[i - 1]))
            throw ExportRefused("frames " + std::to_string(camera.keys[i - 1].frame) + " and " +
                                std::to_string(camera.keys[i].frame) + " fall on the same FBX time");

    // Per key: translation, and the FBX camera's rotation as Euler angles in
    // the model's order (X, then Z, then Y: straight up or down is its only
    // pole), each set nearest the key before.
    std::vector<std::vector<float>> values(6);
    for (auto& v : values) v.reserve(count);
    Vec3 before{};
    for (std::size_t i = 0; i < count; ++i) {
        const ExportKey& k = camera.keys[i];
        // The key's own angles_zxy cannot be used: they are in another order and belong to a
        // camera looking along -Z. The first key has no predecessor, so it passes null and takes
        // the angles as they come.
        const Vec3 angles = EulerDegrees(FbxCameraRotation(k.rotation), EulerOrder::Xzy, i > 0 ? &before : nullptr);
        before = angles;
        for (std::size_t c = 0; c < 3; ++c) {
            // Curve values are stored in single precision. The angles in `before` stay double, so
            // rounding does not build up from key to key.
            values[c].push_back(static_cast<float>(k.translation[c]));
            values[3 + c].push_back(static_cast<float>(angles[c]));
        }
    }
    // The times were checked to rise, so the first and last are also the smallest and largest.
    const std::int64_t start = times.front(), stop = times.back();
    const Vec3 first_t = camera.keys.front().translation;
    // Read back from the curve values, so the model's resting rotation equals the first rotation
    // key exactly.
    const Vec3 first_r{values[3][0], values[4][0], values[5][0]};

    Node ext("FBXHeaderExtension");
    Header(ext);
    Node file_id("FileId");
    file_id.Raw(std::string("\x28\xb3\x2a\xeb\xb6\x24\xcc\xc2\xbf\xc8\xb0\x2a\xa9\x2b\xfc\xf1", 16));
    Node creation_time("CreationTime");
    // The same moment as the stamp in Header, written as text; the two have to change together.
    creation_time.String("1970-01-01 10:00:00:000");
    Node creator("Creator");
    creator.String("camlift-host");
    Node settings("GlobalSettings");
    Settings(settings, camera, start, stop);

    Node documents("Documents");
    documents.Add("Count").Int(1);
    Node& document = documents.Add("Document").Long(1).String("").String("Scene");
    Node& doc_props = document.Add("Properties70");
    P(doc_props, "SourceObject", "object", "", "");
    // Names the animation stack to play, so it has to match the stack object and the take below.
    P(doc_props, "ActiveAnimStackName", "KString", "", "").String("Take 001");
    document.Add("RootNode").Long(0);
    Node references("References");
    Node definitions("Definitions");
    Definitions(definitions);

    Node objects("Objects");
    CameraAttribute(objects.Add("NodeAttribute")
                        .Long(kAttribute)
                        .String(ObjectName(camera.name, "NodeAttribute"))
                        .String("Camera"),
                    camera);
    Node& model = objects.Add("Model").Long(kModel).String(ObjectName(camera.name, "Model")).String("Camera");
    model.Add("Version").Int(232);
    Node& model_props = model.Add("Properties70");
    // Readers may ignore RotationOrder unless this is set, and would then apply the angles in the
    // default XYZ order.
    P(model_props, "RotationActive", "bool", "", "").Int(1);
    // Has to agree with the EulerOrder::Xzy used to compute the angles above.
    PInt(model_props, "RotationOrder", "enum", 1);  // XZY
    PInt(model_props, "InheritType", "enum", 1);
    PInt(model_props, "DefaultAttributeIndex", "int", 0);
    PVector(model_props, "Lcl Translation", "Lcl Translation", first_t, "A");
    PVector(model_props, "Lcl Rotation", "Lcl Rotation", first_r, "A");
    model.Add("Shading").Bool(true);
    model.Add("Culling").String("CullingOff");

    Node& stack = objects.Add("AnimationStack").Long(kStack).String(ObjectName("Take 001", "AnimStack")).String("");
    Node& stack_props = stack.Add("Properties70");
    PTime(stack_props, "LocalStart", start);
    PTime(stack_props, "LocalStop", stop);
    PTime(stack_props, "ReferenceStart", start);
    PTime(stack_props, "ReferenceStop", stop);
    objects.Add("AnimationLayer").Long(kLayer).String(ObjectName("BaseLayer", "AnimLayer")).String("").Block();
    // These names are used twice, for the curve nodes' properties and for the links from the
    // curves; a mismatch would leave a curve driving nothing.
    const char* axes[3] = {"d|X", "d|Y", "d|Z"};
    for (const auto& [id, name, first] :
         std::vector<std::tuple<std::int64_t, const char*, Vec3>>{{kTranslationNode, "T", first_t},
                                                                  {kRotationNode, "R", first_r}}) {
        Node& props = objects.Add("AnimationCurveNode")
                          .Long(id)
                          .String(ObjectName(name, "AnimCurveNode"))
                          .String("")
                          .Add("Properties70");
        for (std::size_t c = 0; c < 3; ++c) P(props, axes[c], "Number", "", "A").Double(first[c]);
    }
    // Curves 0 to 2 are translation X, Y, Z and 3 to 5 rotation X, Y, Z, with ids 110 to 115. All
    // six share one list of times, and each has one value for each time.
    for (std::size_t c = 0; c < 6; ++c) {
        Node& curve = objects.Add("AnimationCurve")
                          .Long(kCurves + static_cast<std::int64_t>(c))
                          .String(ObjectName("", "AnimCurve"))
                          .String("");
        curve.Add("Default").Double(values[c][0]);
        curve.Add("KeyVer").Int(4008);
        curve.Add("KeyTime").Longs(times);
        curve.Add("KeyValueFloat").Floats(values[c]);
        // One attribute for every key: linear interpolation.
        curve.Add("KeyAttrFlags").Ints({0x4});
        curve.Add("KeyAttrDataFloat").Floats({0.0f, 0.0f, 0.0f, 0.0f});
        // Says how many keys in a row share the attribute above, so it has to equal the key count:
        // 240 keys give a single entry of 240.
        curve.Add("KeyAttrRefCount").Ints({static_cast<std::int32_t>(count)});
    }

    Node connections("Connections");
    // Parent 0 is the scene root; without this link the camera would not be part of the scene.
    Connect(connections, "OO", kModel, 0);
    Connect(connections, "OO", kAttribute, kModel);
    Connect(connections, "OO", kLayer, kStack);
    Connect(connections, "OO", kTranslationNode, kLayer);
    Connect(connections, "OO", kRotationNode, kLayer);
    // The property name has to be spelled as on the model, or the animation would not reach it.
    Connect(connections, "OP", kTranslationNode, kModel, "Lcl Translation");
    Connect(connections, "OP", kRotationNode, kModel, "Lcl Rotation");
    // Curve 4, for example, has id 114 and drives "d|Y" of the rotation node.
    for (std::size_t c = 0; c < 6; ++c)
        Connect(connections, "OP", kCurves + static_cast<std::int64_t>(c), c < 3 ? kTranslationNode : kRotationNode,
                axes[c % 3]);

    // Repeats the stack's name and time range in the take list.
    Node takes("Takes");
    takes.Add("Current").String("Take 001");
    Node& take = takes.Add("Take").String("Take 001");
    take.Add("FileName").String("Take_001.tak");
    take.Add("LocalTime").Long(start).Long(stop);
    take.Add("ReferenceTime").Long(start).Long(stop);

    // The nodes are passed by address and are locals of this function, so they have to stay alive
    // until File returns.
    return fbx::File({&ext, &file_id, &creation_time, &creator, &settings, &documents, &references, &definitions,
                      &objects, &connections, &takes});
}

}  // namespace camlift_host
