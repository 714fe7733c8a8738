// Building review PDFs: the full report of a start-of-care assessment answered throughout, and a
// validation report listing 300 findings followed by every row of an unanswered start of care. Targets: under 20 ms and under 500 KB each. Run with
//   build/bench_report
// The median of the repetitions is the figure to read; "pdf_bytes" is the file size.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "report/pdf_writer.h"
#include "report/report_layout.h"
#include "rules/real_catalog.h"
#include "report/sample_assessment.h"

namespace {

using namespace halvane;

const testing::SampleRecord& sample() {
  static const testing::SampleRecord record = testing::fullStartOfCare(testing::realCatalog());
  return record;
}

void buildReport(benchmark::State& state, const testing::SampleRecord& s, const char* mode,
                 const std::optional<std::vector<report::PrintFinding>>& findings) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string pdf =
        report::makeProfessionalPDF(s.assessment, s.patient, testing::realCatalog(), s.settings, mode, findings);
    bytes = pdf.size();
    benchmark::DoNotOptimize(pdf);
  }
  state.counters["pdf_bytes"] = static_cast<double>(bytes);
}

void FullStartOfCareReport(benchmark::State& state) { buildReport(state, sample(), "full", std::nullopt); }

void ValidationReport300Findings(benchmark::State& state) {
  std::vector<report::PrintFinding> findings;
  for (int i = 0; i < 300; ++i) {
    findings.push_back({"M" + std::to_string(1000 + i), "E-" + std::to_string(i), i % 3 ? "review" : "error",
                        "Response for item " + std::to_string(i) +
                            " conflicts with the skip pattern of its gate item; review the answer before use."});
  }
  testing::SampleRecord unanswered = sample();
  unanswered.assessment.values = {{"M0100", "1"}};
  buildReport(state, unanswered, "validation", findings);
}

// The projection on its own, for comparison with the whole report.
void ProjectionOnly(benchmark::State& state) {
  const testing::SampleRecord& s = sample();
  for (auto _ : state) {
    auto rows = report::professionalRows(s.assessment, testing::realCatalog(), report::clinicalRef());
    benchmark::DoNotOptimize(rows);
  }
}

BENCHMARK(FullStartOfCareReport)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(ValidationReport300Findings)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(ProjectionOnly)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
