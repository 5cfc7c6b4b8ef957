/*
 * Builds binary FBX in memory: a tree of nodes is filled in by chained calls and then written out
 * as one string. Each property goes into its node's byte buffer, already encoded, as it is added,
 * so call order is file order. Writing walks the tree depth first, carrying the file offset along,
 * and fills in a node's end offset once its children are out.
 */
#include "output/fbx_records.h"

#include <cstring>
#include <stdexcept>

namespace camlift_host::fbx {

namespace {

// The size of a record's fixed part: three 32-bit fields and the name's length byte, 3 x 4 + 1.
constexpr std::size_t kNullRecord = 13;

// frame x den x ticks needs more than 64 bits for long sequences at odd rates.
__extension__ typedef __int128 Wide;

// Copying the bits into an integer lets floats and doubles go through the same shifts as integers.
// The lowest byte goes first: 7400 (0x1CE8) as 32 bits becomes E8 1C 00 00.
template <typename T>
void PutLe(std::string& out, T value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    for (std::size_t k = 0; k < sizeof value; ++k) out += static_cast<char>((bits >> (8 * k)) & 0xFF);
}

// Overwrites four bytes that must already be in `out`; `at` is an index into the string, not a
// file offset.
void SetLe32(std::string& out, std::size_t at, std::uint64_t value) {
    if (value > 0xFFFFFFFFu) throw std::length_error("FBX 7.4 holds no record past 4 GiB");
    for (std::size_t k = 0; k < 4; ++k) out[at + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
}

template <typename T>
void PutArray(std::string& out, char type, const std::vector<T>& values) {
    out += type;
    PutLe(out, static_cast<std::uint32_t>(values.size()));
    PutLe(out, std::uint32_t{0});
    PutLe(out, static_cast<std::uint32_t>(values.size() * sizeof(T)));
    for (T v : values) PutLe(out, v);
}

// A string property and a raw one differ only in their type code.
void PutBytes(std::string& out, char type, const std::string& bytes) {
    out += type;
    PutLe(out, static_cast<std::uint32_t>(bytes.size()));
    out += bytes;
}

}  // namespace

std::int64_t KTime(std::int64_t frame, std::int64_t num, std::int64_t den) {
    if (num <= 0 || den <= 0) throw std::range_error("a rate must be positive");
    const Wide ticks = static_cast<Wide>(frame) * den * kTicksPerSecond;
    // Half away from zero; only an even num can meet a tie, which this rounds up in size.
    const Wide size = ticks >= 0 ? ticks : -ticks;
    // Adding half the divisor turns truncation into rounding, done on the size so that negative
    // frames mirror positive ones. Frame 1 at 30000/1001 is 1541078138.6 ticks, giving 1541078139.
    const Wide rounded = (size + num / 2) / num;
    const Wide q = ticks >= 0 ? rounded : -rounded;
    if (q > INT64_MAX || q < INT64_MIN) throw std::range_error("the time does not fit FBX's 64-bit time");
    return static_cast<std::int64_t>(q);
}

// As in the other property methods, the count must rise with each property appended, since the
// record states both the count and the byte length.
Node& Node::Bool(bool v) {
    props_ += 'C';
    props_ += static_cast<char>(v ? 1 : 0);
    ++count_;
    return *this;
}
Node& Node::Short(std::int16_t v) {
    props_ += 'Y';
    PutLe(props_, v);
    ++count_;
    return *this;
}
Node& Node::Int(std::int32_t v) {
    props_ += 'I';
    PutLe(props_, v);
    ++count_;
    return *this;
}
Node& Node::Long(std::int64_t v) {
    props_ += 'L';
    PutLe(props_, v);
    ++count_;
    return *this;
}
Node& Node::Float(float v) {
    props_ += 'F';
    PutLe(props_, v);
    ++count_;
    return *this;
}
Node& Node::Double(double v) {
    props_ += 'D';
    PutLe(props_, v);
    ++count_;
    return *this;
}
Node& Node::String(const std::string& v) {
    PutBytes(props_, 'S', v);
    ++count_;
    return *this;
}
Node& Node::Raw(const std::string& v) {
    PutBytes(props_, 'R', v);
    ++count_;
    return *this;
}
Node& Node::Ints(const std::vector<std::int32_t>& v) {
    PutArray(props_, 'i', v);
    ++count_;
    return *this;
}
Node& Node::Longs(const std::vector<std::int64_t>& v) {
    PutArray(props_, 'l', v);
    ++count_;
    return *this;
}
Node& Node::Floats(const std::vector<float>& v) {
    PutArray(props_, 'f', v);
    ++count_;
    return *this;
}
Node& Node::Doubles(const std::vector<double>& v) {
    PutArray(props_, 'd', v);
    ++count_;
    return *this;
}

// Returns the child, not this node, so calls chained after it fill the child.
Node& Node::Add(std::string name) {
    children_.push_back(std::make_unique<Node>(std::move(name)));
    return *children_.back();
}

// `at` is where the record starts in the file, while `start` is where it starts in `out`; their
// difference carries over to the children. A node "A" holding one Int, placed at 27, takes 13 + 1
// + 5 bytes and ends at 46.
void Node::AppendTo(std::string& out, std::size_t at) const {
    if (name_.size() > 255) throw std::length_error("an FBX record's name is at most 255 bytes");
    const std::size_t start = out.size();
    PutLe(out, std::uint32_t{0});  // end offset, set below
    PutLe(out, count_);
    PutLe(out, static_cast<std::uint32_t>(props_.size()));
    out += static_cast<char>(name_.size());
    out += name_;
    out += props_;
    for (const auto& child : children_) child->AppendTo(out, at + (out.size() - start));
    if (!children_.empty() || block_ || count_ == 0) out.append(kNullRecord, '\0');
    // The end offset covers the children and any null record, so it can be set only now.
    SetLe32(out, start, at + (out.size() - start));
}

std::string File(const std::vector<const Node*>& top, std::uint32_t version) {
    // The length is given because the literal holds zero bytes, which would otherwise cut it
    // short.
    std::string out("Kaydara FBX Binary  \0\x1a\0", 23);
    PutLe(out, version);
    for (const Node* node : top) node->AppendTo(out, out.size());
    out.append(kNullRecord, '\0');
    // The footer: a fixed id, padding to 16 bytes (a whole 16 when aligned
    // already), the version, 120 zero bytes and a fixed closing magic.
    static const unsigned char kFootId[16] = {0xfa, 0xbc, 0xab, 0x09, 0xd0, 0xc8, 0xd4, 0x66,
                                              0xb1, 0x76, 0xfb, 0x83, 0x1c, 0xf7, 0x26, 0x7e};
    static const unsigned char kFootMagic[16] = {0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e,
                                                 0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b};
    out.append(reinterpret_cast<const char*>(kFootId), sizeof kFootId);
    // These four bytes count towards the alignment: a size of 100 after them gets 12 bytes of
    // padding.
    out.append(4, '\0');
    std::size_t pad = (16 - out.size() % 16) % 16;
    if (pad == 0) pad = 16;
    out.append(pad, '\0');
    PutLe(out, version);
    out.append(120, '\0');
    out.append(reinterpret_cast<const char*>(kFootMagic), sizeof kFootMagic);
    return out;
}

}  // namespace camlift_host::fbx
