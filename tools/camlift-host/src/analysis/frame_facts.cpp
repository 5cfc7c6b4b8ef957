/*
 * Gathers what frame heads say about a footage into one FootageFacts and spreads that reading over
 * threads and processes. Each head goes through Add, which keeps the lowest frame index for what
 * it finds, so frames may arrive in any order; Merge joins facts gathered apart by the same rule.
 * Text and FromText carry facts across a process boundary. FactsPass splits the frames into runs
 * for helpers or gives them to a FrameHeadPool, and its facts are complete only after Finish has
 * joined the threads and merged their results.
 */
#include "analysis/frame_facts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>
#include <system_error>

#include "analysis/facts_helper.h"
#include "common/text.h"

namespace camlift_host {

namespace {

constexpr std::size_t kMostAspectsKept = 8;
constexpr std::int64_t kLargestDenominator = 100000;

}  // namespace

// For 1.5 the first step gives 1/1, which is off by 0.5; the rest 0.5 turns x into 2, and the
// second step gives 3/2, which is exact and ends the loop.
PixelRatio RatioOf(double value) {
    // Continued fraction convergents until one lies within a millionth.
    std::int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double x = value;
    PixelRatio best{1, 1};
    for (int step = 0; step < 40; ++step) {
        const double whole = std::floor(x);
        const std::int64_t a = static_cast<std::int64_t>(whole);
        const std::int64_t p = a * p1 + p0, q = a * q1 + q0;
        // Checked before `best` is assigned, so the narrowing casts below hold and the last
        // convergent within the limits is what remains.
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
    // A very small value can end the loop at 0/1: for 0.000005 the next denominator is past
    // kLargestDenominator, so the ratio is made here from the reciprocal, 1/200000.
    if (best.num <= 0) best = {1, static_cast<std::uint32_t>(std::lround(1.0 / value))};
    return best;
}

std::string RatioText(const PixelRatio& r) { return std::to_string(r.num) + "/" + std::to_string(r.den); }

void FootageFacts::Add(std::size_t index, const FrameHead& head) {
    // Counted before the check for an opened file, so frames that could not be opened are in
    // frames_read too.
    ++frames_read;
    if (head.opened != FrameHead::Opened::Yes) return;
    if (head.whole_header() && (!size || index < size->frame)) {
        const rpfcodec::RpfHeader h = rpfcodec::DecodeHeader(head.header.data());
        size = FrameSize{rpfcodec::WindowWidth(h), rpfcodec::WindowHeight(h), index};
    }
    const FrameLens frame = LensOf(head);
    AddLens(lens, static_cast<long>(index), frame);
    if (!frame.pixel_aspect) return;
    AddAspect({RatioOf(*frame.pixel_aspect), index});
    Settle();
}

// Ratios are compared after RatioOf, so float noise between frames does not make a new aspect. A
// known ratio only moves its first frame down; a new one is dropped once kMostAspectsKept are
// held.
void FootageFacts::AddAspect(const FramePixelAspect& aspect) {
    const auto seen = std::find_if(aspects_.begin(), aspects_.end(),
                                   [&](const FramePixelAspect& a) { return a.ratio == aspect.ratio; });
    if (seen != aspects_.end()) seen->frame = std::min(seen->frame, aspect.frame);
    else if (aspects_.size() < kMostAspectsKept) aspects_.push_back(aspect);
}

// The two sides must have read different frames, since frames_read and lens.frames are summed.
void FootageFacts::Merge(const FootageFacts& other) {
    frames_read += other.frames_read;
    if (other.size && (!size || other.size->frame < size->frame)) size = other.size;
    for (const FramePixelAspect& a : other.aspects_) AddAspect(a);
    Settle();
    const RenderLens& o = other.lens;
    // Merged ahead of the return for a lens without frames, so that another projection found by
    // `other` is carried over even then. A negative frame stands for none.
    if (o.other_projection_frame >= 0 &&
        (lens.other_projection_frame < 0 || o.other_projection_frame < lens.other_projection_frame)) {
        lens.other_projection_frame = o.other_projection_frame;
        lens.other_projection_type = o.other_projection_type;
    }
    if (o.frames == 0) return;
    // With no lens frame counted here there is no minimum or maximum to compare with, so the other
    // lens is taken whole. The projection fields, already merged above, are set aside and put
    // back, or the copy would overwrite them.
    if (lens.frames == 0) {
        const long other_frame = lens.other_projection_frame;
        const std::uint32_t other_type = lens.other_projection_type;
        lens = o;
        lens.other_projection_frame = other_frame;
        lens.other_projection_type = other_type;
        return;
    }
    if (o.first_frame < lens.first_frame) {
        lens.first_frame = o.first_frame;
        lens.first_hfov = o.first_hfov;
    }
    lens.min_hfov = std::min(lens.min_hfov, o.min_hfov);
    lens.max_hfov = std::max(lens.max_hfov, o.max_hfov);
    lens.frames += o.frames;
}

namespace {

// A double as the bits that hold it: read back exactly, whatever the locale.
std::uint64_t BitsOf(double value) {
    // Copied with memcpy, as reading a double through an integer pointer would break the aliasing
    // rules. As an IEEE double, 1.0 travels as 4607182418800017408.
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

double OfBits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

// pixel_aspect and other_pixel_aspect are not written: they follow from the aspect lines, and
// FromText has Settle work them out again. The closing "end" lets the reader tell whole text from
// text cut short.
std::string FootageFacts::Text() const {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << "read " << frames_read << '\n';
    if (size) out << "size " << size->width << ' ' << size->height << ' ' << size->frame << '\n';
    for (const FramePixelAspect& a : aspects_)
        out << "aspect " << a.ratio.num << ' ' << a.ratio.den << ' ' << a.frame << '\n';
    out << "lens " << lens.frames << ' ' << lens.first_frame << ' ' << BitsOf(lens.first_hfov) << ' '
        << BitsOf(lens.min_hfov) << ' ' << BitsOf(lens.max_hfov) << ' ' << lens.other_projection_frame << ' '
        << lens.other_projection_type << '\n';
    out << "end\n";
    return out.str();
}

std::optional<FootageFacts> FootageFacts::FromText(std::string_view text) {
    FootageFacts facts;
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    // The "read" and "lens" lines are required, while "size" and "aspect" may be absent because
    // the frames may have given neither. A failed parse of a required line leaves its flag false,
    // which is caught at "end".
    bool read = false, lens_seen = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        words.imbue(std::locale::classic());
        std::string what;
        words >> what;
        if (what == "end") {
            if (!read || !lens_seen) return std::nullopt;
            facts.Settle();
            return facts;
        }
        if (what == "read") {
            read = static_cast<bool>(words >> facts.frames_read);
        } else if (what == "size") {
            FrameSize size;
            if (!(words >> size.width >> size.height >> size.frame)) return std::nullopt;
            facts.size = size;
        } else if (what == "aspect") {
            FramePixelAspect a;
            // Text writes at most kMostAspectsKept aspects, so a longer list is not its form and
            // is refused.
            if (!(words >> a.ratio.num >> a.ratio.den >> a.frame) || facts.aspects_.size() >= kMostAspectsKept)
                return std::nullopt;
            facts.aspects_.push_back(a);
        } else if (what == "lens") {
            std::uint64_t first = 0, min = 0, max = 0;
            RenderLens& l = facts.lens;
            lens_seen = static_cast<bool>(words >> l.frames >> l.first_frame >> first >> min >> max >>
                                          l.other_projection_frame >> l.other_projection_type);
            l.first_hfov = OfBits(first);
            l.min_hfov = OfBits(min);
            l.max_hfov = OfBits(max);
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;  // no end: the text was cut short
}

// Has to run after every change to aspects_, as the public fields are copies. With 1/1 first at
// frame 0, 2/1 at 12 and 3/2 at 5, pixel_aspect is 1/1 and other_pixel_aspect is 3/2 at frame 5.
void FootageFacts::Settle() {
    std::sort(aspects_.begin(), aspects_.end(),
              [](const FramePixelAspect& a, const FramePixelAspect& b) { return a.frame < b.frame; });
    pixel_aspect.reset();
    other_pixel_aspect.reset();
    if (!aspects_.empty()) pixel_aspect = aspects_[0];
    if (aspects_.size() > 1) other_pixel_aspect = aspects_[1];
}

namespace {

// The frame pool reading frames [from, to) of `paths` into `facts`, guarded by `mutex`.
std::unique_ptr<FrameHeadPool> PoolInto(const std::u16string* paths, std::size_t from, std::size_t to,
                                        FootageFacts& facts, std::mutex& mutex) {
    // The callbacks hold the `paths` pointer and references to `facts` and `mutex`, so all three
    // must outlive the pool's threads.
    return std::make_unique<FrameHeadPool>([paths](std::size_t i) { return PathFromUtf16(paths[i]); }, from, to,
                                           [&facts, &mutex](std::size_t i, const FrameHead& head) {
                                               const std::lock_guard<std::mutex> lock(mutex);
                                               facts.Add(i, head);
                                           });
}

// A helper's frames [from, to), or, should it not give them, the pool's.
void ReadInHelper(const std::u16string* paths, std::size_t from, std::size_t to, FootageFacts& facts) {
    // The path pointer is moved to the run's start while `from` is passed beside it, so that the
    // facts carry footage indices and not positions in the run.
    if (ReadFactsInHelper(paths + from, to - from, from, facts)) return;
    facts = FootageFacts{};
    std::mutex mutex;
    // Join returns only after the last visit, which lets the mutex be a local.
    PoolInto(paths, from, to, facts, mutex)->Join();
}

}  // namespace

FactsPass::FactsPass(const std::vector<std::u16string>& frames, std::size_t begin, FootageFacts facts)
    : facts_(std::move(facts)) {
    if (begin >= frames.size()) return;
    const std::u16string* paths = frames.data();
    if (const std::size_t helpers = FactsHelpers(frames.size() - begin); helpers > 0) {
        const std::size_t count = frames.size() - begin;
        // Sized before a thread starts: each thread keeps a pointer to its element, and a later
        // growth would move the elements.
        helper_facts_.resize(helpers);
        std::size_t from = begin;
        for (std::size_t k = 0; k < helpers; ++k) {
            // Multiplying before dividing spreads the remainder and ends the last run exactly at
            // the last frame: 10 frames from index 2 among 3 helpers give the runs 2-4, 5-7 and
            // 8-11.
            const std::size_t to = begin + count * (k + 1) / helpers;
            try {
                helpers_.emplace_back(
                    [paths, from, to, facts = &helper_facts_[k]] { ReadInHelper(paths, from, to, *facts); });
            } catch (const std::system_error&) {
                break;  // no thread for it: the pool below reads from here on
            }
            from = to;
        }
        if (from >= frames.size()) return;
        begin = from;
    }
    pool_ = PoolInto(paths, begin, frames.size(), facts_, mutex_);
}

FactsPass::~FactsPass() { Finish(); }

// Joins come before the merge, so the merge needs no lock. Emptying the pool and both vectors
// makes a second call do nothing, which the destructor relies on after an explicit Finish.
void FactsPass::Finish() {
    if (pool_) pool_->Join();
    pool_.reset();
    for (std::thread& helper : helpers_) helper.join();
    helpers_.clear();
    for (const FootageFacts& facts : helper_facts_) facts_.Merge(facts);
    helper_facts_.clear();
}

std::size_t ReadLeadingFrames(const std::vector<std::u16string>& frames, FootageFacts& facts, std::size_t most) {
    std::size_t i = 0;
    for (; i < frames.size(); ++i) {
        // The limit holds only once a size is known. With `most` at 8 and frame 10 the first with
        // a whole header, reading goes on through frame 10 and 11 is returned.
        if (i >= most && facts.size) break;
        if (facts.size && facts.lens.frames > 0) break;
        facts.Add(i, ReadFrameHead(PathFromUtf16(frames[i])));
    }
    return i;
}

}  // namespace camlift_host
