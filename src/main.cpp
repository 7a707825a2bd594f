// Process entry: the start-up runtime, then the application on the main thread.

#include <exception>
#include <optional>

#include <asio/thread_pool.hpp>

#include "app/run.h"
#include "host/fatal.h"

int main(int argc, char** argv) {
  std::optional<asio::thread_pool> runtime;
  try {
    runtime.emplace();
  } catch (const std::exception& e) {
    brimla::host::fatal("Failed building the Runtime", e.what());
  }
  const int status = brimla::app::run(argc, argv, runtime->get_executor());
  // Nothing to shut down: every write is committed; the pool is not closed.
  runtime->stop();
  runtime->join();
  return status;
}
