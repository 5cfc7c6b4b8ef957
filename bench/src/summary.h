// Collects the runs as they are reported and, after the last one, prints the
// figures as ratios against their targets.
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace camlift_bench {

// One benchmark's counters, the medians over repetitions when there were
// several. Every figure is a counter, times included.
struct Figure {
    std::map<std::string, double> counters;
};

// The console reporter, but each repetition's line is left out when the
// aggregates follow, so the table stays short.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    std::optional<Figure> Find(const std::string& name) const;
    bool empty() const { return runs_.empty(); }

private:
    struct Collected {
        std::vector<Figure> repetitions;
        std::optional<Figure> median;
    };
    std::map<std::string, Collected> runs_;
};

// Prints the figures that the collected runs allow; returns the number of
// targets missed.
int PrintSummary(const CollectingReporter& runs, std::ostream& out);

}  // namespace camlift_bench
