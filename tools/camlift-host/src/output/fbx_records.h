// Binary FBX 7.4 records: named nodes with typed properties and children,
// written with the file offset of each node's end, a null record closing
// every list of children, and the file's header and footer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace camlift_host::fbx {

// One second in FBX time units.
constexpr std::int64_t kTicksPerSecond = 46186158000;

// frame x den / num seconds in FBX time units, rounded to the nearest (half
// away from zero); throws std::range_error when it does not fit 64 bits.
std::int64_t KTime(std::int64_t frame, std::int64_t num, std::int64_t den);

class Node {
public:
    explicit Node(std::string name) : name_(std::move(name)) {}

    // Scalars: C, Y, I, L, F, D.
    Node& Bool(bool v);
    Node& Short(std::int16_t v);
    Node& Int(std::int32_t v);
    Node& Long(std::int64_t v);
    Node& Float(float v);
    Node& Double(double v);
    // S and R: a 32-bit length, then the bytes.
    Node& String(const std::string& v);
    Node& Raw(const std::string& v);
    // Uncompressed arrays: count, encoding 0, byte length, the values.
    Node& Ints(const std::vector<std::int32_t>& v);
    Node& Longs(const std::vector<std::int64_t>& v);
    Node& Floats(const std::vector<float>& v);
    Node& Doubles(const std::vector<double>& v);

    // A new last child, which stays where it is while more are added.
    Node& Add(std::string name);
    // A child list that is empty still ends in a null record (as the
    // braces of an empty block do in the text form). Nodes without
    // properties get one anyway.
    Node& Block() {
        block_ = true;
        return *this;
    }

    // The record, placed at file offset `at`.
    void AppendTo(std::string& out, std::size_t at) const;

private:
    std::string name_;
    std::uint32_t count_ = 0;
    std::string props_;
    std::vector<std::unique_ptr<Node>> children_;
    bool block_ = false;
};

// The whole file: header with `version`, the top-level nodes, their closing
// null record and the footer.
std::string File(const std::vector<const Node*>& top, std::uint32_t version = 7400);

}  // namespace camlift_host::fbx
