// The document service on the embedded interface: one request decompresses its
// document afresh and types it, so this is the cost of every page load's largest
// document.

#include <string>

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

void serve(benchmark::State& state, std::string path, std::size_t size) {
  const auto table = brimla::host::embedded_documents();
  for (auto _ : state) {
    auto document = brimla::host::serve_document(table, path);
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
  state.SetLabel(path);
}

void BM_ServeLargestScript(benchmark::State& state) {
  const StoredDocument& script = largest_script();
  serve(state, std::string(script.path), script.size);
}
BENCHMARK(BM_ServeLargestScript)->Unit(benchmark::kMicrosecond);

void BM_ServeRoute(benchmark::State& state) {
  // A route falls through all four look-ups to the entry document.
  std::size_t size = 0;
  for (const StoredDocument& document : brimla::host::embedded_documents())
    if (document.path == "/index.html") size = document.size;
  serve(state, "/quests/0190f5c2-7b1e-7cc3-9d2f-3b8e2a6c1d40", size);
}
BENCHMARK(BM_ServeRoute)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
