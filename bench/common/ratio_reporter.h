// Console reporter for benchmark programs that run Harbor beside the plain way in one run:
// it records the real time per iteration of every benchmark and prints the registered ratios.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace harbor::bench {

// Benchmarks are known by their function name plus arguments ("FlushQueue", "FrameLoop/1000"),
// without the timing suffixes. Compared benchmarks must do the same work per iteration; with
// repetitions the iteration runs are averaged.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  using ConsoleReporter::ConsoleReporter;

  // After the run prints "ratio <subject>/<baseline>: X.XXx", the subject's throughput over the
  // baseline's (baseline time / subject time): above 1 means the subject is faster.
  void Compare(std::string subject, std::string baseline) {
    m_Pairs.emplace_back(std::move(subject), std::move(baseline));
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      Timing& timing = m_Seconds[NameOf(run)];
      timing.Total += run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      ++timing.Runs;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& [subject, baseline] : m_Pairs) {
      const double subjectSeconds = SecondsOf(subject);
      const double baselineSeconds = SecondsOf(baseline);
      std::ostream& out = GetOutputStream();
      out << "ratio " << subject << "/" << baseline << ": ";
      if (subjectSeconds > 0 && baselineSeconds > 0) {
        char ratio[32];
        std::snprintf(ratio, sizeof ratio, "%.2fx", baselineSeconds / subjectSeconds);
        out << ratio << "\n";
      } else {
        out << "n/a (not run)\n";
      }
    }
    GetOutputStream().flush();
  }

 private:
  struct Timing {
    double Total = 0;
    int Runs = 0;
  };

  static std::string NameOf(const Run& run) {
    const benchmark::BenchmarkName& name = run.run_name;
    return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
  }

  double SecondsOf(const std::string& name) const {
    auto found = m_Seconds.find(name);
    return found == m_Seconds.end() ? 0 : found->second.Total / found->second.Runs;
  }

  std::vector<std::pair<std::string, std::string>> m_Pairs;
  std::map<std::string, Timing> m_Seconds;
};

// The whole main() of a comparing benchmark program: runs the benchmarks selected on the command
// line and then prints the ratio of each (subject, baseline) pair.
inline int RunWithRatios(int argc, char** argv,
                         const std::vector<std::pair<std::string, std::string>>& pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Colour only on a terminal, so that logs of the run stay readable.
  RatioReporter reporter(isatty(STDOUT_FILENO) ? RatioReporter::OO_Defaults : RatioReporter::OO_Tabular);
  for (const auto& [subject, baseline] : pairs) reporter.Compare(subject, baseline);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace harbor::bench
