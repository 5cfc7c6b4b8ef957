/*
 * Turns benchmark results into a printed verdict against fixed targets. While the benchmarks run,
 * the reporter stores figures by registered name and passes only part of the output on to the
 * console. Afterwards the summary looks the figures up by name, prints a section for those it
 * finds, and tallies every missed target through one printer. The names it asks for, both of
 * benchmarks and of counters, must match the ones used at registration and in the benchmark bodies
 * letter for letter, because a counter that is not found reads as zero.
 */
#include "summary.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "benchmarks.h"
#include "rpf/rpf_reader.h"

namespace camlift_bench {

namespace {

// Keeps just the plain value of each counter and drops its flags, so the summary can do arithmetic
// on doubles.
Figure FigureOf(const benchmark::BenchmarkReporter::Run& run) {
    Figure f;
    for (const auto& [name, counter] : run.counters) f.counters[name] = counter.value;
    return f;
}

// Rounds for display only: Fixed(1.23456, 3) gives 1.235. snprintf stops at the buffer's size, so
// an enormous value would be cut short, not overrun it.
std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Writes the report and counts misses in the same step, so a target printed through Ratio or Check
// cannot be left out of the final count. Line prints a figure with no target and never counts. It
// holds a reference to the stream, which must outlive it.
class Printer {
public:
    explicit Printer(std::ostream& out) : out_(out) {}

    void Heading(const std::string& text) { out_ << '\n' << text << '\n'; }
    void Line(const std::string& text) { out_ << "    " << text << '\n'; }
    // A ratio against its target, an upper bound.
    void Ratio(const std::string& what, double value, double target, const std::string& detail = "") {
        // Judged on the unrounded value, with equality counting as met. A value of 1.3004 against
        // 1.3 therefore prints as 1.300 and is still MISSED. A NaN, as from 0 / 0, compares false
        // and also counts as missed.
        const bool met = value <= target;
        if (!met) ++missed_;
        out_ << "    " << what << ": " << Fixed(value, 3) << " (target <= " << Fixed(target, 2) << ", "
             << (met ? "met" : "MISSED") << ")" << (detail.empty() ? "" : "  " + detail) << '\n';
    }
    void Check(const std::string& what, bool met, const std::string& detail = "") {
        if (!met) ++missed_;
        out_ << "    " << what << ": " << (met ? "met" : "MISSED") << (detail.empty() ? "" : "  " + detail) << '\n';
    }
    int missed() const { return missed_; }

private:
    std::ostream& out_;
    int missed_ = 0;
};

// Returns 0 for an absent counter, so callers that divide by one either test it first or count on
// the benchmark having set it.
double Counter(const Figure& f, const char* name) {
    const auto found = f.counters.find(name);
    return found != f.counters.end() ? found->second : 0.0;
}

// Must build the same text as the function of this name in reader_bench.cpp, since it becomes part
// of the counter names looked up below: 1920 and 1080 give 1920x1080.
std::string SizeName(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

}  // namespace

// Sorts each batch into what is stored and what the console shows. A failed run is shown but not
// stored, so it adds no figure for Find to return. With five repetitions the single runs are
// stored silently and only their aggregates are shown.
void CollectingReporter::ReportRuns(const std::vector<Run>& runs) {
    std::vector<Run> shown;
    for (const Run& run : runs) {
        if (run.error_occurred) {
            shown.push_back(run);
            continue;
        }
        // The registered name, without the /manual_time, /repeats: ... parts.
        Collected& collected = runs_[run.run_name.function_name];
        if (run.run_type == Run::RT_Aggregate) {
            // Mean, deviation and the other aggregates still reach the console, but the summary
            // works from the median, which one disturbed repetition hardly moves.
            if (run.aggregate_name == "median") collected.median = FigureOf(run);
            shown.push_back(run);
        } else {
            collected.repetitions.push_back(FigureOf(run));
            // A benchmark run once gets no aggregates, so its single run has to be shown here or
            // it would not appear at all.
            if (run.repetitions <= 1) shown.push_back(run);
        }
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
}

// Looks up by registered name, such as import/10000, and prefers the median. An empty result means
// that nothing usable was stored under that name, and callers then skip its lines.
std::optional<Figure> CollectingReporter::Find(const std::string& name) const {
    const auto found = runs_.find(name);
    if (found == runs_.end()) return std::nullopt;
    if (found->second.median) return found->second.median;
    // One repetition only: no aggregates follow.
    if (found->second.repetitions.empty()) return std::nullopt;
    return found->second.repetitions.front();
}

// Returns the number of missed targets. main.cpp does not use it, so a miss shows in the text and
// not in the exit status. Each section depends on its own lookups, so a filtered run still gets
// the sections it has figures for.
int PrintSummary(const CollectingReporter& runs, std::ostream& out) {
    Printer p(out);
    out << "\ncamlift-bench summary (" << sysconf(_SC_NPROCESSORS_ONLN)
        << " cores online; medians over repetitions; ratios are within this run)\n";

    const std::string small = SizeName(kSmallWidth, kSmallHeight);
    const std::string large = SizeName(kLargeWidth, kLargeHeight);
    const auto reader = runs.Find("reader-against-floor");
    // Declared outside the block because the import section uses it too. It stays 0 when the
    // reader benchmark did not run, and that section then leaves the comparison out.
    double floor_small_us = 0.0;
    if (reader) {
        const Figure& r = *reader;
        floor_small_us = Counter(r, ("floor_" + small + "_us").c_str());
        auto us = [&](const std::string& name) { return Fixed(Counter(r, (name + "_us").c_str()), 2) + " us"; };
        p.Heading("1. Reader per file against the floor (open, two reads, close), files cached");
        for (const std::string& size : {small, large}) {
            // The ratio is the median of the ratios taken within each repetition, so it can differ
            // a little from the quotient of the two median times printed beside it.
            p.Ratio("reader / floor, " + size, Counter(r, ("reader_per_floor_" + size).c_str()), 1.3,
                    us("reader_" + size) + " against " + us("floor_" + size));
        }
        p.Heading("2. Reader per file, large frames against small");
        p.Ratio("reader " + large + " / reader " + small, Counter(r, "reader_large_per_small"), 1.1,
                us("reader_" + large) + " against " + us("reader_" + small));
        // Has no target: it shows how much of the large frames' extra cost is already there
        // without the reader.
        p.Line("(floor " + large + " / floor " + small + ": " + Fixed(Counter(r, "floor_large_per_small"), 3) + ")");
        p.Heading("2b. The frame stream's buffer: other sizes against the module's " +
                  std::to_string(kFrameStreamBufferSize) + " bytes (below 1 is faster)");
        for (const auto& [name, value] : r.counters) {
            const std::string prefix = "reader_buffer_", suffix = "_per_own";
            // The first test means "starts with". The size test must come before the subtraction,
            // which is unsigned and would wrap for a short name. Names ending in _us also start
            // with the prefix and are dropped by the suffix test.
            if (name.rfind(prefix, 0) != 0 || name.size() < suffix.size() ||
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            // For reader_buffer_262_WxH_per_own this is reader_buffer_262_WxH, to which us() adds
            // _us to find the time; the line itself is labelled 262_WxH.
            const std::string contestant = name.substr(0, name.size() - suffix.size());
            p.Line(contestant.substr(prefix.size()) + ": " + Fixed(value, 3) + " (" + us(contestant) + ")");
        }
    }

    struct Import {
        int frames;
        Figure figure;
        double per_frame;
    };
    std::vector<Import> imports;
    // Keeps the order of kImportFrames and skips lengths that did not run. The first entry found
    // is the baseline for every comparison below, so the list should run from short to long.
    for (const int frames : kImportFrames) {
        if (auto f = runs.Find("import/" + std::to_string(frames)))
            imports.push_back(Import{frames, *f, Counter(*f, "us_per_frame")});
    }
    if (!imports.empty()) {
        p.Heading("3. Whole import through the stand-in host, per frame");
        for (const Import& i : imports) {
            p.Line(std::to_string(i.frames) + " frames: " + Fixed(i.per_frame, 2) + " us a frame (user " +
                   Fixed(Counter(i.figure, "user_us_per_frame"), 2) + ", kernel " +
                   Fixed(Counter(i.figure, "system_us_per_frame"), 2) + "); floor over the same files " +
                   Fixed(Counter(i.figure, "floor_us_per_frame"), 2) + " us a file");
        }
        const Import& first = imports.front();
        const Import& last = imports.back();
        // With a single length, first and last are the same import and the ratio would say
        // nothing.
        if (imports.size() > 1) {
            // Against the floor over its own files, each length's figure is
            // as steady as the floor's; plain times of separate runs are not.
            const double raw = last.per_frame / first.per_frame;
            const double floor_growth = Counter(last.figure, "floor_us_per_frame") /
                                        Counter(first.figure, "floor_us_per_frame");
            // With per_floor at 1.50 for the first length and 1.65 for the last, the ratio is 1.10
            // and met, even if plain times grew by 1.375 because the floor itself grew by 1.25.
            p.Ratio("per frame at " + std::to_string(last.frames) + " / at " + std::to_string(first.frames) +
                        ", each against its floor",
                    Counter(last.figure, "per_floor") / Counter(first.figure, "per_floor"), 1.2,
                    "(plain times: " + Fixed(raw, 3) + "; the floor's own: " + Fixed(floor_growth, 3) + ")");
        }
        for (const Import& i : imports) {
            std::string detail;
            if (floor_small_us > 0.0)
                detail = "(against the floor of 1: " + Fixed(i.per_frame / floor_small_us, 3) + ")";
            p.Ratio("import per frame / floor, " + std::to_string(i.frames) + " frames", Counter(i.figure, "per_floor"),
                    1.6, detail);
        }

        p.Heading("4. Suite acquisitions per command");
        bool constant = true;
        std::string detail;
        for (const Import& i : imports) {
            const double a = Counter(i.figure, "acquisitions");
            // Exact comparison is fine for whole counts, which a double holds exactly. Any one
            // length that differs from the first clears the flag for good.
            constant = constant && a == Counter(first.figure, "acquisitions");
            detail += (detail.empty() ? "" : ", ") + std::to_string(i.frames) + " frames: " + Fixed(a, 0);
        }
        p.Check("the same for every length", constant, detail);
        if (imports.size() > 1) {
            p.Line("ratio at " + std::to_string(last.frames) + " / at " + std::to_string(first.frames) + ": " +
                   Fixed(Counter(last.figure, "acquisitions") / Counter(first.figure, "acquisitions"), 3));
        }

        p.Heading("5. Memory");
        // Each length is held against the first, not against the one before it: 0.050, 0.010 and
        // 0.020 allocations a frame pass, although the last step rises.
        bool allocs_bounded = true, nothing_kept = true, blocks_bounded = true;
        for (const Import& i : imports) {
            const Figure& f = i.figure;
            p.Line(std::to_string(i.frames) + " frames: module allocations " +
                   Fixed(Counter(f, "module_allocs_per_frame"), 3) + " a frame, of which from the system " +
                   Fixed(Counter(f, "module_system_allocs"), 0) + " in all; bytes kept after the command " +
                   Fixed(Counter(f, "module_bytes_kept"), 0) + "; process allocations " +
                   Fixed(Counter(f, "process_allocs_per_frame"), 3) + " a frame");
            // A block taken once a command (the path string the loop reuses)
            // weighs less a frame on longer imports: what must not happen is growth.
            allocs_bounded = allocs_bounded && Counter(f, "module_allocs_per_frame") <=
                                                   Counter(imports.front().figure, "module_allocs_per_frame");
            nothing_kept = nothing_kept && Counter(f, "module_bytes_kept") == 0;
            // This is a total, not a figure per frame, so passing means that a longer import takes
            // no more blocks than the shortest one measured.
            blocks_bounded = blocks_bounded && Counter(f, "module_system_allocs") <=
                                                   Counter(imports.front().figure, "module_system_allocs");
        }
        if (imports.size() > 1) {
            p.Ratio("module allocations per frame at " + std::to_string(last.frames) + " / at " +
                        std::to_string(first.frames),
                    Counter(last.figure, "module_allocs_per_frame") / Counter(first.figure, "module_allocs_per_frame"),
                    1.0);
        }
        p.Check("module allocations a frame do not grow with length", allocs_bounded);
        p.Check("blocks the module's allocator takes from the system do not grow with length", blocks_bounded);
        p.Check("the module keeps no bytes after the command", nothing_kept);
    }

    const auto rss_10k = runs.Find("camlift-host-peak-size/10000");
    const auto rss_100k = runs.Find("camlift-host-peak-size/100000");
    if (rss_10k || rss_100k) {
        p.Heading("5. Memory: peak resident size of camlift-host import --format summary");
        auto mib = [](const Figure& f) { return Fixed(Counter(f, "peak_rss_bytes") / (1024.0 * 1024.0), 1) + " MiB"; };
        if (rss_10k) p.Line("10000 frames: " + mib(*rss_10k));
        if (rss_100k) p.Line("100000 frames: " + mib(*rss_100k));
        if (rss_10k && rss_100k) {
            // The difference cancels the fixed size of the process, and 90000 is the frames
            // between the two runs. Peaks of 20,000,000 and 38,000,000 bytes give 200 bytes a
            // frame.
            const double growth = (Counter(*rss_100k, "peak_rss_bytes") - Counter(*rss_10k, "peak_rss_bytes")) /
                                  90000.0;
            p.Line("growth: " + Fixed(growth, 0) + " bytes a frame (ratio 100000 / 10000: " +
                   Fixed(Counter(*rss_100k, "peak_rss_bytes") / Counter(*rss_10k, "peak_rss_bytes"), 2) +
                   "); camlift-host's own: the project's keyframes, the paths and the report");
        }
    }

    const auto listing = runs.Find("folder-listing/10000");
    if (listing) {
        p.Heading("6. Listing and grouping a folder of 10000 frames of 1920 x 1080, against the import it feeds");
        // The bound is a twentieth of the import: 0.4 us a frame against 10 us is 0.04 and met.
        p.Ratio("listing / camlift-host import --format summary", Counter(*listing, "per_import"), 0.05,
                "(" + Fixed(Counter(*listing, "listing_us_per_frame"), 3) + " us a frame against " +
                    Fixed(Counter(*listing, "import_us_per_frame"), 2) + " us)");
        p.Line("against the module's command alone on a fresh project: " + Fixed(Counter(*listing, "per_command"), 3) +
               " (" + Fixed(Counter(*listing, "command_us_per_frame"), 2) +
               " us a frame); most of the listing is the kernel's readdir");
    }

    const auto distinct_10k = runs.Find("folder-grouping/distinct/10000");
    const auto distinct_100k = runs.Find("folder-grouping/distinct/100000");
    const auto one_10k = runs.Find("folder-grouping/one/10000");
    const auto one_100k = runs.Find("folder-grouping/one/100000");
    const bool grouping = distinct_10k || distinct_100k || one_10k || one_100k;
    if (grouping) {
        p.Heading("7. Grouping a folder's names into sequences (in memory, shuffled), by name count");
        const auto figures = [&](const char* what, const std::optional<Figure>& at_10k,
                                 const std::optional<Figure>& at_100k) {
            if (at_100k)
                p.Ratio(std::string(what) + ", 100000 names (s)", Counter(*at_100k, "seconds"), 1.0,
                        "(" + Fixed(Counter(*at_100k, "us_per_name"), 3) + " us a name)");
            // Separates growth patterns over ten times the names: linear work gives about 1,
            // sorting about 1.25, and quadratic work about 10, far over the bound of 2. The test
            // for a positive figure guards the division.
            if (at_10k && at_100k && Counter(*at_10k, "us_per_name") > 0.0)
                p.Ratio(std::string(what) + ", time a name at 100000 / at 10000",
                        Counter(*at_100k, "us_per_name") / Counter(*at_10k, "us_per_name"), 2.0,
                        "(" + Fixed(Counter(*at_10k, "us_per_name"), 3) + " us a name at 10000)");
        };
        figures("each name a sequence of its own, refused", distinct_10k, distinct_100k);
        figures("one sequence", one_10k, one_100k);
    }

    // Reached when benchmarks ran but none that the summary knows. Without this return, the line
    // below would claim that all targets were met with nothing measured.
    if (!reader && imports.empty() && !rss_10k && !rss_100k && !listing && !grouping) {
        out << "\nNo figures: the filter left out every benchmark that they come from.\n";
        return 0;
    }
    out << '\n' << (p.missed() == 0 ? "All targets met.\n" : std::to_string(p.missed()) + " target(s) missed.\n");
    return p.missed();
}

}  // namespace camlift_bench
