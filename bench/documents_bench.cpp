// The document service on the embedded interface: the largest script served
// from memory (decompressed once, on first use) against the same entry
// decompressed on every request, as it was before.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "host/documents.h"

namespace {

using brimla::host::StoredDocument;

const StoredDocument& largest_script() {
  const auto table = brimla::host::embedded_documents();
  const StoredDocument* largest = nullptr;
  for (const StoredDocument& document : table)
    if (document.path.ends_with(".js") && (!largest || document.size > largest->size)) largest = &document;
  return *largest;
}

// The entry without its slot: every request decompresses.
StoredDocument per_request(const StoredDocument& stored) {
  StoredDocument copy = stored;
  copy.decoded = nullptr;
  return copy;
}

void serve(benchmark::State& state, brimla::host::DocumentTable table, std::string path, std::size_t size) {
  for (auto _ : state) {
    auto document = brimla::host::serve_document(table, path);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
  state.SetLabel(path);
}

void BM_ServeLargestScript(benchmark::State& state) {
  const StoredDocument& script = largest_script();
  serve(state, brimla::host::embedded_documents(), std::string(script.path), script.size);
}
BENCHMARK(BM_ServeLargestScript)->Unit(benchmark::kMicrosecond);

void BM_ServeLargestScriptPerRequest(benchmark::State& state) {
  const StoredDocument entry = per_request(largest_script());
  serve(state, {&entry, 1}, std::string(entry.path), entry.size);
}
BENCHMARK(BM_ServeLargestScriptPerRequest)->Unit(benchmark::kMicrosecond);

void BM_ServeRoute(benchmark::State& state) {
  // A route falls through all four look-ups to the entry document.
  std::size_t size = 0;
  for (const StoredDocument& document : brimla::host::embedded_documents())
    if (document.path == "/index.html") size = document.size;
  serve(state, brimla::host::embedded_documents(), "/quests/0190f5c2-7b1e-7cc3-9d2f-3b8e2a6c1d40", size);
}
BENCHMARK(BM_ServeRoute)->Unit(benchmark::kMicrosecond);

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
  std::ranges::sort(values);
  return values[values.size() / 2];
}

// The summary line: both ways in turn, medians; CPU time of the serving thread
// (a shared machine disturbs it far less than wall time), wall time alongside.
void print_figure() {
  using Ms = std::chrono::duration<double, std::milli>;
  const StoredDocument& script = largest_script();
  const StoredDocument entry = per_request(script);
  const std::string path(script.path);
  std::vector<double> cpu[2], wall[2];
  auto time = [&](int side, brimla::host::DocumentTable table) {
    const double cpu_start = thread_cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    auto document = brimla::host::serve_document(table, path);
    benchmark::DoNotOptimize(document);
    wall[side].push_back(Ms(std::chrono::steady_clock::now() - start).count());
    cpu[side].push_back(thread_cpu_ms() - cpu_start);
  };
  for (int i = 0; i < 101; ++i) {
    time(0, brimla::host::embedded_documents());
    time(1, {&entry, 1});
  }
  std::printf("figure: serving the largest script (%zu bytes) | %.3f ms CPU (wall %.3f) | decoded per request %.3f ms "
              "CPU (wall %.3f) = %.2fx | <= 1 ms\n",
              script.size, median(cpu[0]), median(wall[0]), median(cpu[1]), median(wall[1]),
              median(cpu[0]) / median(cpu[1]));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_figure();
  return 0;
}
