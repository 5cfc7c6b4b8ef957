/*
 * Settles the pixel aspect, frame rate and size of a composition from the command-line request and
 * from what was read out of the frames. CompositionFrom decides them in that order; for each, a
 * given option wins, then the frames' own value where they have one, then an assumption, and a
 * text beside the value records which it was. ParseRatio and ParseRate turn option text into exact
 * integers and throw UsageError for anything they cannot take. PixelAspectWarning works from the
 * same request and facts but changes nothing, and hands its text back to the caller.
 */
#include "analysis/composition.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <utility>

#include "common/cli.h"
#include "common/text.h"

namespace camlift_host {

namespace {

// The module keys frames on a time scale of 1000 x the rate, truncated: below
// 0.001 that scale is 0, and far above it no longer fits.
constexpr double kMinRate = 0.001;
// At this rate the scale is 1000000000, which still fits a signed 32-bit integer.
constexpr double kMaxRate = 1000000.0;
constexpr int kDefaultWidth = 1920;
constexpr int kDefaultHeight = 1080;

// At most 18 digits, so that std::stoll on the same text cannot overflow. Signs, spaces and empty
// text fail.
bool AllDigits(const std::string& text) {
    return !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
}

// Reads N/D into comp, which is written only once every check has passed. The ratio is not
// reduced: 20/22 stays 20/22.
void ParseRatio(const std::string& text, Composition& comp) {
    const std::size_t slash = text.find('/');
    auto bad = [&]() {
        return UsageError("bad ratio \"" + text +
                          "\" for --pixel-aspect: give N/D with positive whole numbers, e.g. 10/11");
    };
    // Makes sure both parts have text, since std::stoull throws its own exception on an empty
    // string. A second slash ends up in the denominator and fails the digit check.
    if (slash == std::string::npos || slash == 0 || slash + 1 == text.size()) throw bad();
    const std::string n = text.substr(0, slash), d = text.substr(slash + 1);
    for (const std::string& part : {n, d})
        if (part.find_first_not_of("0123456789") != std::string::npos || part.size() > 10) throw bad();
    const unsigned long long num = std::stoull(n), den = std::stoull(d);
    // The limits differ because the numerator is stored signed and the denominator unsigned. Ten
    // digits, the most let through above, can still exceed both.
    if (num == 0 || den == 0 || num > static_cast<unsigned long long>(std::numeric_limits<std::int32_t>::max()) ||
        den > std::numeric_limits<std::uint32_t>::max())
        throw bad();
    comp.aspect_num = static_cast<std::int32_t>(num);
    comp.aspect_den = static_cast<std::uint32_t>(den);
}

}  // namespace

// Works in integers throughout, so a decimal becomes an exact fraction. For example, "29.97" is
// first 2997/100, then matches base 30 and becomes 30000/1001, while "12.5" is 125/10 and reduces
// to 25/2.
Rate ParseRate(const std::string& text) {
    const std::string named = "frame rate \"" + text + "\" for --fps";
    Rate rate;
    const std::size_t slash = text.find('/');
    if (slash != std::string::npos) {
        const std::string n = text.substr(0, slash), d = text.substr(slash + 1);
        // A well-formed negative ratio gets its own message; any other sign falls to the general
        // one below.
        if (!n.empty() && n[0] == '-' && AllDigits(n.substr(1)) && AllDigits(d))
            throw UsageError(named + " is not above 0");
        if (!AllDigits(n) || !AllDigits(d))
            throw UsageError("bad " + named + ": N/D takes whole numbers, e.g. 24000/1001");
        rate.num = std::stoll(n);
        rate.den = std::stoll(d);
        // Has to come before the reduction and the division at the end. A zero numerator is left
        // to the common check below.
        if (rate.den == 0) throw UsageError(named + " divides by 0");
        const std::int64_t g = std::gcd(rate.num, rate.den);
        if (g > 1) {
            rate.num /= g;
            rate.den /= g;
        }
    } else {
        // Without a dot, substr(0, npos) takes the whole text. A second dot lands in the places
        // and fails the digit check.
        const std::size_t dot = text.find('.');
        const std::string whole = text.substr(0, dot);
        std::string places = dot == std::string::npos ? "" : text.substr(dot + 1);
        // One side of the dot may be empty, so "24." and ".5" pass but "." does not. The limit of
        // 18 digits together keeps both the joined number and the power of ten within 64 bits.
        const bool plain = (whole.empty() || AllDigits(whole)) && (places.empty() || AllDigits(places)) &&
                           !(whole.empty() && places.empty()) && whole.size() + places.size() <= 18;
        if (!plain) {
            // Say what is wrong with a number in another form.
            char* end = nullptr;
            // Used only to choose the message. "inf" is not finite and "-5" is not above 0, while
            // "1e3" is a number but still refused for its form.
            const double value = std::strtod(text.c_str(), &end);
            const bool number = !text.empty() && end == text.c_str() + text.size();
            if (number && !std::isfinite(value)) throw UsageError(named + " is not a finite number");
            if (number && !(value > 0.0)) throw UsageError(named + " is not above 0");
            throw UsageError("bad " + named + ": give a decimal such as 24 or 23.976, or N/D such as 24000/1001");
        }
        while (!places.empty() && places.back() == '0') places.pop_back();
        // Trailing zeros are gone by now, so "24.0" is simply 24. The extra "0" is for text such
        // as ".0", where nothing is left for std::stoll to read.
        rate.num = std::stoll(whole + places + (whole.empty() && places.empty() ? "0" : ""));
        rate.den = 1;
        for (std::size_t k = 0; k < places.size(); ++k) rate.den *= 10;
        // The NTSC rates, as their decimals are written.
        for (const std::int64_t base : {24, 30, 48, 60, 120}) {
            // Computes one digit more than needed, then adds 5 and drops it, which rounds to the
            // nearest thousandth: for 24, 239760 becomes 23976.
            const std::int64_t rounded = (base * 10000000 / 1001 + 5) / 10;  // in 1/1000ths: 23976, 29970
            // Tests num/den against rounded/1000 by cross-multiplying. The two bounds come first
            // so that the products cannot overflow. After a match the denominator is 1001, so no
            // later base can match.
            if (rate.den <= 1000 && rate.num < 1000000 && rate.num * 1000 == rounded * rate.den) {
                rate.num = base * 1000;
                rate.den = 1001;
                rate.ntsc = true;
            }
        }
        const std::int64_t g = std::gcd(rate.num, rate.den);
        if (g > 1) {
            rate.num /= g;
            rate.den /= g;
        }
    }
    if (rate.num == 0) throw UsageError(named + " is not above 0");
    // The double serves only the range check; the caller gets the exact fraction.
    const double value = static_cast<double>(rate.num) / static_cast<double>(rate.den);
    if (value < kMinRate || value > kMaxRate)
        throw UsageError(named + " is out of range: it must lie between 0.001 and 1000000");
    return rate;
}

// Problems are reported in the order the values are settled: pixel aspect, rate, then size. With
// no aspect from either source, the composition keeps the one it was created with.
Composition CompositionFrom(const CompositionRequest& r, const FootageFacts& facts,
                            const std::vector<std::u16string>& frames, Diagnostics& diag) {
    Composition comp;
    if (r.pixel_aspect) {
        ParseRatio(*r.pixel_aspect, comp);
        comp.pixel_aspect_from = "--pixel-aspect";
    } else if (facts.pixel_aspect) {
        comp.aspect_num = facts.pixel_aspect->ratio.num;
        comp.aspect_den = facts.pixel_aspect->ratio.den;
        comp.pixel_aspect_from = "the frames' camera block";
    } else {
        comp.pixel_aspect_from = "assumed: no frame's camera block gives one";
    }
    if (r.fps) {
        const Rate rate = ParseRate(*r.fps);
        comp.rate_num = rate.num;
        comp.rate_den = rate.den;
        // When a decimal was taken as an NTSC rate, the text spells out the fraction really used.
        comp.rate_from = rate.ntsc ? "--fps " + *r.fps + ", which means " + std::to_string(rate.num) + "/" +
                                         std::to_string(rate.den)
                                   : "--fps";
    } else {
        comp.rate_num = 24;
        comp.rate_den = 1;
        comp.rate_from = "assumed: RPF frames store no rate";
    }
    comp.frame_rate = static_cast<double>(comp.rate_num) / static_cast<double>(comp.rate_den);

    // With both sides given, the frames' size is never looked at, so an oversized or empty active
    // window does not matter.
    if (r.width && r.height) {
        CheckSize(*r.width, *r.height);
        comp.width = *r.width;
        comp.height = *r.height;
        comp.size_from = "--width, --height";
        return comp;
    }
    for (const auto& [given, name] : {std::pair{r.width, "--width"}, std::pair{r.height, "--height"}})
        if (given && *given <= 0)
            throw UsageError("non-positive size: " + std::string(name) + " " + std::to_string(*given) +
                             "; --width and --height must be at least 1");
    // As a host user makes a composition from the footage: the first frame's size.
    const std::optional<FrameSize>& size = facts.size;
    // Only a side that would come from the frame is checked: with --width given, a frame 40000
    // wide and 1080 high passes. size->frame must be an index into frames.
    if (size && ((!r.width && size->width > kLargestFrameSide) || (!r.height && size->height > kLargestFrameSide)))
        throw UsageError("frame " + std::to_string(size->frame) + " (" + Utf16ToUtf8(frames[size->frame]) +
                         ") has an active window of " + std::to_string(size->width) + " x " +
                         std::to_string(size->height) + " pixels, larger than a composition takes (" +
                         std::to_string(kLargestFrameSide) + " a side): give --width and --height");
    // Both sides of the window must be positive. If either is not, the frame's size is dropped
    // entirely, even when the other side could be used.
    if (size && size->width > 0 && size->height > 0) {
        comp.width = r.width.value_or(size->width);
        comp.height = r.height.value_or(size->height);
        // At most one option is set here, since having both returned earlier.
        comp.size_from = r.width    ? "--width; height the frames'"
                         : r.height ? "--height; width the frames'"
                                    : "the frames' size";
        return comp;
    }
    // A given side is kept and only the other gets the default: --width 1280 alone makes 1280 x
    // 1080.
    comp.width = r.width.value_or(kDefaultWidth);
    comp.height = r.height.value_or(kDefaultHeight);
    std::string why;
    if (size) {
        why = "frame " + std::to_string(size->frame) + " (" + Utf16ToUtf8(frames[size->frame]) +
              ") has an active window of " + std::to_string(size->width) + " x " + std::to_string(size->height) +
              " pixels";
        comp.size_from = "assumed: the first frame's size is " + std::to_string(size->width) + " x " +
                         std::to_string(size->height);
    } else {
        why = "no frame could be read to take the size from";
        comp.size_from = "assumed: no frame could be read";
    }
    diag.Hold(Level::Warning, why + "; the composition is " + std::to_string(comp.width) + " x " +
                                  std::to_string(comp.height) + " (--width and --height set it)");
    return comp;
}

// Without --pixel-aspect, only a change along the sequence is worth a warning. With it, the
// warning comes when the given ratio differs from the first one found, or when the frames disagree
// among themselves. Frames that give no aspect have nothing to contradict.
std::optional<std::string> PixelAspectWarning(const CompositionRequest& r, const FootageFacts& facts) {
    if (!facts.pixel_aspect) return std::nullopt;
    const FramePixelAspect& first = *facts.pixel_aspect;
    std::string frames = "frame " + std::to_string(first.frame) + "'s camera block gives " + RatioText(first.ratio);
    if (facts.other_pixel_aspect)
        frames += ", frame " + std::to_string(facts.other_pixel_aspect->frame) + "'s " +
                  RatioText(facts.other_pixel_aspect->ratio);
    if (r.pixel_aspect) {
        // A scratch composition, there only to receive the parsed ratio. A bad ratio throws
        // UsageError from here too.
        Composition given;
        ParseRatio(*r.pixel_aspect, given);
        // Compared by 64-bit cross products, so neither ratio has to be reduced: for 20/22 and
        // 10/11 both products are 220.
        const PixelRatio ratio{given.aspect_num, given.aspect_den};
        // 20/22 is 10/11.
        const bool same = static_cast<std::int64_t>(ratio.num) * first.ratio.den ==
                          static_cast<std::int64_t>(first.ratio.num) * ratio.den;
        // Matching the first frame's aspect is not enough when a later frame has another one.
        if (same && !facts.other_pixel_aspect) return std::nullopt;
        return "--pixel-aspect " + *r.pixel_aspect + " is not the frames' pixel aspect (" + frames +
               "); the composition takes --pixel-aspect";
    }
    if (!facts.other_pixel_aspect) return std::nullopt;
    return "the frames' pixel aspect changes along the sequence (" + frames + "); the composition takes frame " +
           std::to_string(first.frame) + "'s (--pixel-aspect sets it)";
}

}  // namespace camlift_host
