#include "output/export_gltf.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "common/text.h"

namespace camlift_host {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kFloat = 5126;  // componentType FLOAT

void PutFloat(std::string& out, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    const char bytes[4] = {static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
                           static_cast<char>((bits >> 16) & 0xFF), static_cast<char>((bits >> 24) & 0xFF)};
    out.append(bytes, sizeof bytes);
}

void PutLe32(std::string& out, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
}

std::string Base64(const std::string& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out((bytes.size() / 3) * 4, '\0');
    std::size_t i = 0;
    char* to = out.data();
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) *to++ = kAlphabet[(n >> s) & 63];
    }
    if (i < bytes.size()) {
        std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The buffer: key times, then translations, then rotations, all single precision.
struct Buffer {
    std::string bytes;
    std::size_t times = 0, translations = 0, rotations = 0;  // byte lengths
    float first_time = 0.0f, last_time = 0.0f;
};

Buffer BufferOf(const ExportCamera& camera) {
    Buffer b;
    b.bytes.reserve(camera.keys.size() * 4 * (1 + 3 + 4));
    float before = 0.0f;
    for (std::size_t i = 0; i < camera.keys.size(); ++i) {
        const ExportKey& k = camera.keys[i];
        const float t = static_cast<float>(k.seconds - camera.gltf_origin);
        if (i > 0 && !(t > before))
            throw ExportRefused("frames " + std::to_string(camera.keys[i - 1].frame) + " and " +
                                std::to_string(k.frame) + " fall on the same glTF key time (" + ShortestDouble(t) +
                                " s in single precision)");
        PutFloat(b.bytes, t);
        before = t;
    }
    b.times = b.bytes.size();
    for (const ExportKey& k : camera.keys)
        for (double v : k.translation) PutFloat(b.bytes, static_cast<float>(v));
    b.translations = b.bytes.size() - b.times;
    for (const ExportKey& k : camera.keys)
        for (double v : k.rotation) PutFloat(b.bytes, static_cast<float>(v));
    b.rotations = b.bytes.size() - b.times - b.translations;
    b.first_time = static_cast<float>(camera.keys.front().seconds - camera.gltf_origin);
    b.last_time = before;
    return b;
}

template <typename Values>
Json Numbers(const Values& values) {
    Json out = Json::array();
    for (double v : values) out.push_back(v);
    return out;
}

Json Document(const ExportCamera& camera, const Buffer& buffer, const std::string* uri) {
    const ExportKey& first = camera.keys.front();
    const std::size_t count = camera.keys.size();
    Json doc;
    doc["asset"] = {{"version", "2.0"}, {"generator", "camlift-host"}};
    doc["scene"] = 0;
    doc["scenes"] = Json::array({{{"nodes", Json::array({0})}}});
    Json node;
    node["name"] = camera.name;
    node["camera"] = 0;
    node["rotation"] = Numbers(first.rotation);
    node["translation"] = Numbers(first.translation);
    doc["nodes"] = Json::array({node});
    Json perspective;
    perspective["aspectRatio"] = camera.aspect_ratio;
    perspective["yfov"] = camera.yfov;
    perspective["znear"] = 0.1;
    doc["cameras"] = Json::array({{{"name", camera.name}, {"type", "perspective"}, {"perspective", perspective}}});

    Json buf;
    buf["byteLength"] = buffer.bytes.size();
    if (uri) buf["uri"] = *uri;
    doc["buffers"] = Json::array({buf});
    doc["bufferViews"] = Json::array({
        {{"buffer", 0}, {"byteOffset", 0}, {"byteLength", buffer.times}},
        {{"buffer", 0}, {"byteOffset", buffer.times}, {"byteLength", buffer.translations}},
        {{"buffer", 0}, {"byteOffset", buffer.times + buffer.translations}, {"byteLength", buffer.rotations}},
    });
    Json times{{"bufferView", 0}, {"componentType", kFloat}, {"count", count}, {"type", "SCALAR"}};
    times["min"] = Json::array({static_cast<double>(buffer.first_time)});
    times["max"] = Json::array({static_cast<double>(buffer.last_time)});
    doc["accessors"] = Json::array({
        times,
        {{"bufferView", 1}, {"componentType", kFloat}, {"count", count}, {"type", "VEC3"}},
        {{"bufferView", 2}, {"componentType", kFloat}, {"count", count}, {"type", "VEC4"}},
    });
    Json animation;
    animation["name"] = camera.name;
    animation["channels"] = Json::array({
        {{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}},
        {{"sampler", 1}, {"target", {{"node", 0}, {"path", "rotation"}}}},
    });
    animation["samplers"] = Json::array({
        {{"input", 0}, {"interpolation", "LINEAR"}, {"output", 1}},
        {{"input", 0}, {"interpolation", "LINEAR"}, {"output", 2}},
    });
    doc["animations"] = Json::array({animation});
    return doc;
}

}  // namespace

std::string GltfText(const ExportCamera& camera) {
    const Buffer buffer = BufferOf(camera);
    // The data URI is most of the file and needs no escaping (base64 has no
    // quote or backslash): it goes in after the rest is serialised, instead
    // of through the serialiser's escaping a character at a time.
    const std::string prefix = "data:application/octet-stream;base64,";
    std::string text = Document(camera, buffer, &prefix).dump(2) + "\n";
    const std::string quoted = "\"" + prefix + "\"";
    const std::size_t at = text.find(quoted);
    if (at == std::string::npos) throw std::logic_error("glTF: the buffer's URI is missing");
    text.insert(at + quoted.size() - 1, Base64(buffer.bytes));
    return text;
}

std::string GlbBytes(const ExportCamera& camera) {
    const Buffer buffer = BufferOf(camera);
    std::string json = Document(camera, buffer, nullptr).dump();
    json.append((4 - json.size() % 4) % 4, ' ');
    std::string bin = buffer.bytes;
    bin.append((4 - bin.size() % 4) % 4, '\0');
    std::string out;
    PutLe32(out, 0x46546C67);  // "glTF"
    PutLe32(out, 2);
    PutLe32(out, static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.size()));
    PutLe32(out, static_cast<std::uint32_t>(json.size()));
    PutLe32(out, 0x4E4F534A);  // "JSON"
    out += json;
    PutLe32(out, static_cast<std::uint32_t>(bin.size()));
    PutLe32(out, 0x004E4942);  // "BIN"
    out += bin;
    return out;
}

}  // namespace camlift_host
