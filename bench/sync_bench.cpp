// The CalDAV sync against a local Radicale: the first sync of 1,000 quests (a
// tree: every fifth a top-level quest, the rest under the one before; 10,000 with
// BRIMLA_BENCH_SYNC_LARGE set), then a sync with nothing changed and one with one
// change among them, with the HTTP requests each made. Wall time; one run each.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sync/device.h"
#include "sync/radicale.h"

namespace {

using namespace brimla::sync;
using testing_support::Device;
using testing_support::Radicale;

struct Run {
  double seconds;
  std::size_t requests;
  bool ok;
};

Run timed(Device& device) {
  const auto start = std::chrono::steady_clock::now();
  const auto outcome = device.engine().sync();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  if (!outcome.ok) std::fprintf(stderr, "sync failed: %s\n", device.engine().status().last_error.value_or("?").c_str());
  return {took.count(), device.engine().status().requests, outcome.ok};
}

void fill(Device& device, int count) {
  LocalWrites writes;
  std::string parent;
  for (int i = 0; i < count; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "0195f0a0-0000-7000-8000-%012d", i);
    QuestFields fields{"quest " + std::to_string(i), i % 7 == 0, std::nullopt, "2025-03-01 09:00:00", std::nullopt, i % 5};
    if (fields.completed) fields.completed_at = "2025-03-02 10:00:00";
    if (i % 5 != 0) fields.parent_id = parent;
    else parent = id;
    writes.upserts.push_back({id, fields});
  }
  auto applied = apply_local(device.pool(), {}, writes);
  if (!applied || *applied != LocalApply::applied) std::fprintf(stderr, "cannot fill the quests\n");
}

Run first_sync(int count, Device& device, Radicale& server) {
  fill(device, count);
  device.connect(server, server.make_collection("Bench"));
  return timed(device);
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as it comes: the whole run takes long
  // Radicale checks each new item against every item of its collection, so a
  // PUT costs more as the collection grows (about 25 ms at 100 items, 50 ms at
  // 400 here) and a first upload grows with the square of its size: 10,000
  // take the better part of an hour. Only on request.
  const bool large = std::getenv("BRIMLA_BENCH_SYNC_LARGE") != nullptr;
  const int count = large ? 10000 : 1000;
  const char* among = large ? "10,000" : "1,000";

  Radicale server;
  Device device;
  const Run first = first_sync(count, device, server);
  std::printf("figure: sync, first upload of %s quests | %.1f s, %zu requests | %s | (none)\n", among, first.seconds,
              first.requests, first.ok ? "ok" : "FAILED");

  const Run idle = timed(device);
  std::printf("figure: sync, nothing changed among %s | %.0f ms, %zu request(s) | %s | one small request\n", among,
              idle.seconds * 1000, idle.requests, idle.ok ? "ok" : "FAILED");

  device.rename("0195f0a0-0000-7000-8000-000000000420", "renamed for the bench");
  const Run one = timed(device);
  std::printf("figure: sync, one change among %s | %.0f ms, %zu request(s) | %s | (none)\n", among, one.seconds * 1000,
              one.requests, one.ok ? "ok" : "FAILED");
  return first.ok && idle.ok && one.ok ? 0 : 1;
}
