// What camlift-host learns from the frames beside the module, from one read
// of each frame's head: the composition's size, the pixel aspect, the
// render's lens. The first frames are read before the command (the
// composition needs them); the rest, where a report or an export asks for
// every frame, on the frame pool while the module runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "analysis/frame_head.h"
#include "analysis/lens.h"

namespace camlift_host {

// A pixel aspect as a ratio of whole numbers.
struct PixelRatio {
    std::int32_t num = 1;
    std::uint32_t den = 1;
    friend bool operator==(const PixelRatio& a, const PixelRatio& b) { return a.num == b.num && a.den == b.den; }
    friend bool operator!=(const PixelRatio& a, const PixelRatio& b) { return !(a == b); }
};
// The simplest ratio within a millionth of `value` (a ratio of two floats).
PixelRatio RatioOf(double value);
std::string RatioText(const PixelRatio& ratio);

struct FrameSize {
    int width = 0, height = 0;
    std::size_t frame = 0;  // footage index
};

struct FramePixelAspect {
    PixelRatio ratio;
    std::size_t frame = 0;
};

// What the frames read so far say; frames may be added in any order.
struct FootageFacts {
    std::optional<FrameSize> size;  // the first frame with a whole header
    // The first frame whose camera block gives a pixel aspect, and the first
    // after it that gives another.
    std::optional<FramePixelAspect> pixel_aspect, other_pixel_aspect;
    RenderLens lens;
    std::size_t frames_read = 0;

    void Add(std::size_t index, const FrameHead& head);
    // Adds what `other` read of frames this has not read.
    void Merge(const FootageFacts& other);
    // One line a fact, every number kept exactly, and back (nullopt for text
    // that is no such form).
    std::string Text() const;
    static std::optional<FootageFacts> FromText(std::string_view text);

private:
    // Each pixel aspect seen, with its first frame (a few at most).
    std::vector<FramePixelAspect> aspects_;
    void AddAspect(const FramePixelAspect& aspect);
    void Settle();
};

// Frames read beside the module, gathered into `facts` (guarded by the pass
// until Finish): on the frame pool, or, for a long footage where camlift-host
// named its helper, in helper processes (see facts_helper.h).
class FactsPass {
public:
    // Reads frames [begin, frames.size()) of `frames`, whose elements must stay
    // where they are until Finish (moving the vector keeps them).
    FactsPass(const std::vector<std::u16string>& frames, std::size_t begin, FootageFacts facts);
    ~FactsPass();
    FactsPass(const FactsPass&) = delete;
    FactsPass& operator=(const FactsPass&) = delete;

    // Waits for every frame; idempotent.
    void Finish();
    // After Finish.
    const FootageFacts& facts() const { return facts_; }

private:
    FootageFacts facts_;
    std::mutex mutex_;
    std::unique_ptr<FrameHeadPool> pool_;
    // The helpers' frames, a run of them each, merged in at Finish.
    std::vector<std::thread> helpers_;
    std::vector<FootageFacts> helper_facts_;
};

// Reads frames from the first on this thread until one gives the size and
// one gives a lens and a pixel aspect, or `most` frames are read; returns
// the index of the first frame not read.
// Before the command, where the pool reads the rest: enough to find a lens in
// frames that lead with a few unreadable ones, few enough that a share's round
// trips do not hold up the command.
constexpr std::size_t kLeadingFrames = 8;
std::size_t ReadLeadingFrames(const std::vector<std::u16string>& frames, FootageFacts& facts, std::size_t most);

}  // namespace camlift_host
