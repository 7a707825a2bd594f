#include "host/fatal.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace brimla::host {

void fatal(std::string_view message, std::string_view cause) {
  std::string line(message);
  if (!cause.empty()) line.append(": ").append(cause);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  // _exit: no static destructors while other threads (GTK, pools) still run.
  _exit(kFatalExitStatus);
}

}  // namespace brimla::host
