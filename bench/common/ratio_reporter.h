// Console reporter for benchmark programs that run Harbor beside the plain way in one run:
// it records the real time per iteration of every benchmark and prints the registered ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace harbor::bench {

// One compared pair: the subject's throughput over the baseline's, and the ratio it should reach
// (0: no goal, printed for information only).
struct Comparison {
  std::string subject;
  std::string baseline;
  double goal = 0;
};

// Adds a row to the summary table of `make bench`: the file named by HARBOR_BENCH_SUMMARY gets one
// tab-separated line (what, figure, goal, "met"/"NOT met"/"-"). Without the variable it does nothing.
inline void AddSummaryRow(const std::string& what, const std::string& figure, const std::string& goal,
                          const char* verdict) {
  const char* path = std::getenv("HARBOR_BENCH_SUMMARY");
  if (path == nullptr || *path == '\0') return;
  if (std::FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\t%s\t%s\t%s\n", what.c_str(), figure.c_str(), goal.c_str(), verdict);
    std::fclose(file);
  }
}

// A figure that must stay at or below its goal, such as heap allocations per frame.
inline void ReportAtMost(const std::string& what, double value, double goal) {
  char figure[32];
  char limit[32];
  std::snprintf(figure, sizeof figure, "%.3f", value);
  std::snprintf(limit, sizeof limit, "<= %g", goal);
  std::printf("%s: %s (goal %s)\n", what.c_str(), figure, limit);
  AddSummaryRow(what, figure, limit, value <= goal ? "met" : "NOT met");
}

// Benchmarks are known by their function name plus arguments ("FlushQueue", "FrameLoop/1000"),
// without the timing suffixes. Compared benchmarks must do the same work per iteration; with
// repetitions (`make bench` runs five, interleaved at random) a ratio compares the medians, so one
// repetition slowed by the rest of the machine does not move it.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;

  // After the run prints "ratio <subject>/<baseline>: X.XXx", the subject's throughput over the
  // baseline's (baseline time / subject time): above 1 means the subject is faster.
  void Compare(Comparison comparison) { m_Pairs.push_back(std::move(comparison)); }

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      m_Seconds[NameOf(run)].push_back(run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit));
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const Comparison& pair : m_Pairs) PrintRatio(pair);
    GetOutputStream().flush();
  }

 private:
  void PrintRatio(const Comparison& pair) {
    const double subjectSeconds = SecondsOf(pair.subject);
    const double baselineSeconds = SecondsOf(pair.baseline);
    const bool measured = subjectSeconds > 0 && baselineSeconds > 0;
    const double ratio = measured ? baselineSeconds / subjectSeconds : 0;
    char figure[32] = "n/a";
    if (measured) std::snprintf(figure, sizeof figure, "%.2fx", ratio);
    char goal[32] = "-";
    if (pair.goal > 0) std::snprintf(goal, sizeof goal, ">= %.2fx", pair.goal);
    const char* verdict = pair.goal <= 0 ? "-" : measured && ratio >= pair.goal ? "met" : "NOT met";

    std::ostream& out = GetOutputStream();
    out << "ratio " << pair.subject << "/" << pair.baseline << ": " << (measured ? figure : "n/a (not run)");
    if (pair.goal > 0) out << " (goal " << goal << ": " << verdict << ")";
    out << "\n";
    AddSummaryRow(pair.subject + "/" + pair.baseline, figure, goal, verdict);
  }

  static std::string NameOf(const Run& run) {
    const benchmark::BenchmarkName& name = run.run_name;
    return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
  }

  // The median of the benchmark's repetitions; 0 when it did not run.
  double SecondsOf(const std::string& name) const {
    auto found = m_Seconds.find(name);
    if (found == m_Seconds.end() || found->second.empty()) return 0;
    std::vector<double> seconds = found->second;
    const std::size_t middle = seconds.size() / 2;
    std::nth_element(seconds.begin(), seconds.begin() + static_cast<std::ptrdiff_t>(middle), seconds.end());
    if (seconds.size() % 2 == 1) return seconds[middle];
    const double upper = seconds[middle];
    return (*std::max_element(seconds.begin(), seconds.begin() + static_cast<std::ptrdiff_t>(middle)) + upper) / 2;
  }

  std::vector<Comparison> m_Pairs;
  std::map<std::string, std::vector<double>> m_Seconds;  // each repetition's seconds per iteration
};

// The whole main() of a comparing benchmark program: runs the benchmarks selected on the command
// line and then prints the ratio of each pair against its goal.
inline int RunWithRatios(int argc, char** argv, const std::vector<Comparison>& pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Colour only on a terminal, so that logs of the run stay readable.
  RatioReporter reporter(isatty(STDOUT_FILENO) ? RatioReporter::OO_Defaults : RatioReporter::OO_Tabular);
  for (const Comparison& pair : pairs) reporter.Compare(pair);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace harbor::bench
