#pragma once
// The seam for ending the program on the page's request ("plugin:process|exit"
// and "|restart"): the window's event loop, or the devhost's server.

namespace brimla::host {

class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  // Ends the program in an orderly way; the process then exits with `code`. Any thread.
  virtual void exit(int code) = 0;
  // Ends the program marked as a restart: the executable is started anew with the
  // same arguments and this process exits 0. Any thread.
  virtual void restart() = 0;
};

}  // namespace brimla::host
