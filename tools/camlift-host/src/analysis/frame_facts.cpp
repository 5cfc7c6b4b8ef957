#include "analysis/frame_facts.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/text.h"

namespace camlift_host {

namespace {

constexpr std::size_t kMostAspectsKept = 8;
constexpr std::int64_t kLargestDenominator = 100000;

}  // namespace

PixelRatio RatioOf(double value) {
    // Continued fraction convergents until one lies within a millionth.
    std::int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double x = value;
    PixelRatio best{1, 1};
    for (int step = 0; step < 40; ++step) {
        const double whole = std::floor(x);
        const std::int64_t a = static_cast<std::int64_t>(whole);
        const std::int64_t p = a * p1 + p0, q = a * q1 + q0;
        if (q > kLargestDenominator || p > std::numeric_limits<std::int32_t>::max()) break;
        best = {static_cast<std::int32_t>(p), static_cast<std::uint32_t>(q)};
        if (std::fabs(static_cast<double>(p) / static_cast<double>(q) - value) <= 1e-6 * value) break;
        const double rest = x - whole;
        if (rest <= 0.0) break;
        x = 1.0 / rest;
        p0 = p1;
        q0 = q1;
        p1 = p;
        q1 = q;
    }
    if (best.num <= 0) best = {1, static_cast<std::uint32_t>(std::lround(1.0 / value))};
    return best;
}

std::string RatioText(const PixelRatio& r) { return std::to_string(r.num) + "/" + std::to_string(r.den); }

void FootageFacts::Add(std::size_t index, const FrameHead& head) {
    ++frames_read;
    if (head.opened != FrameHead::Opened::Yes) return;
    if (head.whole_header() && (!size || index < size->frame)) {
        const rpfcodec::RpfHeader h = rpfcodec::DecodeHeader(head.header.data());
        size = FrameSize{rpfcodec::WindowWidth(h), rpfcodec::WindowHeight(h), index};
    }
    const FrameLens frame = LensOf(head);
    AddLens(lens, static_cast<long>(index), frame);
    if (!frame.pixel_aspect) return;
    const PixelRatio ratio = RatioOf(*frame.pixel_aspect);
    const auto seen = std::find_if(aspects_.begin(), aspects_.end(),
                                   [&](const FramePixelAspect& a) { return a.ratio == ratio; });
    if (seen != aspects_.end()) seen->frame = std::min(seen->frame, index);
    else if (aspects_.size() < kMostAspectsKept) aspects_.push_back({ratio, index});
    Settle();
}

void FootageFacts::Settle() {
    std::sort(aspects_.begin(), aspects_.end(),
              [](const FramePixelAspect& a, const FramePixelAspect& b) { return a.frame < b.frame; });
    pixel_aspect.reset();
    other_pixel_aspect.reset();
    if (!aspects_.empty()) pixel_aspect = aspects_[0];
    if (aspects_.size() > 1) other_pixel_aspect = aspects_[1];
}

FactsPass::FactsPass(const std::vector<std::u16string>& frames, std::size_t begin, FootageFacts facts)
    : facts_(std::move(facts)) {
    if (begin >= frames.size()) return;
    const std::u16string* paths = frames.data();
    pool_ = std::make_unique<FrameHeadPool>([paths](std::size_t i) { return PathFromUtf16(paths[i]); }, begin,
                                            frames.size(),
                                            [this](std::size_t i, const FrameHead& head) {
                                                const std::lock_guard<std::mutex> lock(mutex_);
                                                facts_.Add(i, head);
                                            });
}

FactsPass::~FactsPass() { Finish(); }

void FactsPass::Finish() {
    if (pool_) pool_->Join();
    pool_.reset();
}

std::size_t ReadLeadingFrames(const std::vector<std::u16string>& frames, FootageFacts& facts, std::size_t most) {
    std::size_t i = 0;
    for (; i < frames.size(); ++i) {
        if (i >= most && facts.size) break;
        if (facts.size && facts.lens.frames > 0) break;
        facts.Add(i, ReadFrameHead(PathFromUtf16(frames[i])));
    }
    return i;
}

}  // namespace camlift_host
