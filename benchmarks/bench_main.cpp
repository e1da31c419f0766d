// The benchmarks' main: Google Benchmark's own console report, then the
// frame kinds (every BM_Frame... that ran) as multiples of the doubling copy
// BM_BlitDoubled measured in the same run, and of play with a full particle
// pool.  Ratios within one run stay put when a shared machine slows every
// figure down at once; the times themselves do not.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

constexpr const char* kFloor = "BM_BlitDoubled";
constexpr const char* kPlay = "BM_FramePlayFullPool";
constexpr const char* kFramePrefix = "BM_Frame";

class FrameRatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, as the library's own report does.
    FrameRatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            // Processor seconds per iteration, whatever unit the run prints in.
            const double seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            seconds_[run.run_name.function_name].push_back(seconds);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        bool frames = false;
        for (const auto& entry : seconds_) frames |= entry.first.rfind(kFramePrefix, 0) == 0;
        if (!frames) return;
        if (!seconds_.count(kFloor)) {
            std::fprintf(stdout, "\nRun %s too (for example --benchmark_filter='Frame|%s') for the ratios.\n",
                         kFloor, kFloor);
            return;
        }
        const double floor = median(kFloor);
        const double play = seconds_.count(kPlay) ? median(kPlay) : 0.0;
        std::fprintf(stdout, "\nFrame cost in this run, processor time (the median of the repetitions):\n");
        std::fprintf(stdout, "%-24s %10s %12s %10s\n", "frame", "us", "x doubling", "x play");
        std::fprintf(stdout, "%-24s %10.2f %12.2f\n", kFloor, floor * 1e6, 1.0);
        for (const auto& entry : seconds_) {
            if (entry.first.rfind(kFramePrefix, 0) != 0) continue;
            const double t = median(entry.first);
            if (play > 0)
                std::fprintf(stdout, "%-24s %10.2f %12.2f %10.2f\n", entry.first.c_str(), t * 1e6, t / floor, t / play);
            else
                std::fprintf(stdout, "%-24s %10.2f %12.2f\n", entry.first.c_str(), t * 1e6, t / floor);
        }
        std::fflush(stdout);
    }

private:
    double median(const std::string& name) {
        std::vector<double> v = seconds_[name];
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    std::map<std::string, std::vector<double>> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    FrameRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
