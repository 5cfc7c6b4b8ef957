#include "output/export_gltf.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/text.h"

namespace camlift_host {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kFloat = 5126;  // componentType FLOAT

// A float's four bytes, little-endian as glTF stores them.
char* PutFloat(char* to, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    for (int k = 0; k < 4; ++k) to[k] = static_cast<char>((bits >> (8 * k)) & 0xFF);
    return to + 4;
}

void PutLe32(std::string& out, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) out += static_cast<char>((value >> (8 * k)) & 0xFF);
}

// Base64 two letters at a time: the letters of every 12 bits.
class Base64 {
public:
    Base64() {
        static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t n = 0; n < 4096; ++n) {
            pairs_[2 * n] = kAlphabet[n >> 6];
            pairs_[2 * n + 1] = kAlphabet[n & 63];
        }
    }

    // `bytes` encoded; valid until the next call. Padded where the length is
    // no multiple of 3.
    std::string_view Encode(std::string_view bytes) {
        out_.resize((bytes.size() + 2) / 3 * 4);
        const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
        char* to = out_.data();
        std::size_t i = 0;
        for (; i + 2 < bytes.size(); i += 3, to += 4) {
            const std::uint32_t n = (std::uint32_t{from[i]} << 16) | (std::uint32_t{from[i + 1]} << 8) | from[i + 2];
            std::memcpy(to, &pairs_[2 * (n >> 12)], 2);
            std::memcpy(to + 2, &pairs_[2 * (n & 0xFFF)], 2);
        }
        if (i < bytes.size()) {
            std::uint32_t n = std::uint32_t{from[i]} << 16;
            if (i + 1 < bytes.size()) n |= std::uint32_t{from[i + 1]} << 8;
            std::memcpy(to, &pairs_[2 * (n >> 12)], 2);
            to[2] = i + 1 < bytes.size() ? pairs_[2 * ((n >> 6) & 63) + 1] : '=';
            to[3] = '=';
        }
        return out_;
    }

private:
    char pairs_[2 * 4096];
    std::string out_;
};

// The buffer: key times, then translations, then rotations, all single precision.
struct Buffer {
    std::string bytes;  // empty where the bytes are streamed
    std::size_t size = 0;
    std::size_t times = 0, translations = 0, rotations = 0;  // byte lengths
    float first_time = 0.0f, last_time = 0.0f;
};

float KeyTime(const ExportCamera& camera, const ExportKey& k) {
    return static_cast<float>(k.seconds - camera.gltf_origin);
}

// The buffer's layout, once every key time is known to follow the one before.
Buffer LayoutOf(const ExportCamera& camera) {
    Buffer b;
    float before = 0.0f;
    for (std::size_t i = 0; i < camera.keys.size(); ++i) {
        const ExportKey& k = camera.keys[i];
        const float t = KeyTime(camera, k);
        if (i > 0 && !(t > before))
            throw ExportRefused("frames " + std::to_string(camera.keys[i - 1].frame) + " and " +
                                std::to_string(k.frame) + " fall on the same glTF key time (" + ShortestDouble(t) +
                                " s in single precision)");
        before = t;
    }
    const std::size_t n = camera.keys.size();
    b.times = 4 * n;
    b.translations = 12 * n;
    b.rotations = 16 * n;
    b.size = b.times + b.translations + b.rotations;
    b.first_time = KeyTime(camera, camera.keys.front());
    b.last_time = before;
    return b;
}

// The buffer's bytes in order, handed to `put` in blocks of `block` bytes
// (the last one shorter).
void BufferBlocks(const ExportCamera& camera, std::size_t block, const std::function<void(std::string_view)>& put) {
    std::string bytes(block + 16, '\0');
    char* const start = bytes.data();
    char* to = start;
    // A key adds at most 16 bytes, which the block's slack takes.
    auto flush = [&] {
        if (static_cast<std::size_t>(to - start) < block) return;
        put(std::string_view(start, block));
        const std::size_t rest = static_cast<std::size_t>(to - start) - block;
        std::memmove(start, start + block, rest);
        to = start + rest;
    };
    for (const ExportKey& k : camera.keys) {
        to = PutFloat(to, KeyTime(camera, k));
        flush();
    }
    for (const ExportKey& k : camera.keys) {
        for (double v : k.translation) to = PutFloat(to, static_cast<float>(v));
        flush();
    }
    for (const ExportKey& k : camera.keys) {
        for (double v : k.rotation) to = PutFloat(to, static_cast<float>(v));
        flush();
    }
    if (to != start) put(std::string_view(start, static_cast<std::size_t>(to - start)));
}

Buffer BufferOf(const ExportCamera& camera) {
    Buffer b = LayoutOf(camera);
    b.bytes.reserve(b.size);
    BufferBlocks(camera, 1 << 16, [&b](std::string_view block) { b.bytes += block; });
    return b;
}

template <typename Values>
Json Numbers(const Values& values) {
    Json out = Json::array();
    for (double v : values) out.push_back(v);
    return out;
}

// The document but for the buffer's URI: the .glb's whole; the .gltf's URI
// is written by StreamGltf.
Json Document(const ExportCamera& camera, const Buffer& buffer) {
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
    buf["byteLength"] = buffer.size;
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

// dump(2)'s text one level deeper, as a member of the document: its raw line
// breaks are all layout, as JSON strings hold none.
std::string OneLevelDeeper(const std::string& json) {
    std::string out;
    out.reserve(json.size() + json.size() / 4);
    for (const char c : json) {
        out += c;
        if (c == '\n') out += "  ";
    }
    return out;
}

// The document's one buffer with its data URI, laid out as dump(2) lays out
// a member of the document.
void PutBuffers(const ExportCamera& camera, const Buffer& buffer, const PutBytes& put) {
    put("[\n    {\n      \"byteLength\": " + std::to_string(buffer.size) +
        ",\n      \"uri\": \"data:application/octet-stream;base64,");
    // Blocks of a multiple of 3 bytes encode without padding but for the last.
    Base64 base64;
    BufferBlocks(camera, 3 << 14, [&](std::string_view block) { put(base64.Encode(block)); });
    put("\"\n    }\n  ]");
}

}  // namespace

void StreamGltf(const ExportCamera& camera, const PutBytes& put) {
    const Buffer buffer = LayoutOf(camera);
    // The document as dump(2) prints it, a member at a time, so that the
    // buffer's data URI, most of the file, is made in its place a block at a
    // time from the keys, rather than held whole and run through the
    // serialiser's escaping (base64 has no quote or backslash). The other
    // members are serialised before the first byte goes out, so a name that
    // cannot be written refuses the file whole.
    const Json doc = Document(camera, buffer);
    std::vector<std::pair<std::string, std::string>> members;  // key, value as JSON text
    for (const auto& [key, value] : doc.items())
        members.emplace_back(key, key == "buffers" ? std::string() : OneLevelDeeper(value.dump(2)));
    put("{\n");
    for (std::size_t m = 0; m < members.size(); ++m) {
        const auto& [key, text] = members[m];
        put("  " + Json(key).dump() + ": ");
        if (key == "buffers") PutBuffers(camera, buffer, put);
        else put(text);
        put(m + 1 < members.size() ? ",\n" : "\n");
    }
    put("}\n");
}

std::string GltfText(const ExportCamera& camera) {
    std::string text;
    StreamGltf(camera, [&text](std::string_view piece) { text += piece; });
    return text;
}

std::string GlbBytes(const ExportCamera& camera) {
    const Buffer buffer = BufferOf(camera);
    std::string json = Document(camera, buffer).dump();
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
