#include "host/fatal.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "errors/with_cause.h"

namespace brimla::host {

namespace {
FatalNotice& notice() {
  static FatalNotice installed;
  return installed;
}
}  // namespace

void set_fatal_notice(FatalNotice installed) { notice() = std::move(installed); }

void fatal(std::string_view message, std::string_view cause) {
  std::string line = with_cause(message, cause);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  if (notice()) notice()(std::string_view(line).substr(0, line.size() - 1));
  // _exit: no static destructors while other threads (GTK, pools) still run.
  _exit(kFatalExitStatus);
}

}  // namespace brimla::host
