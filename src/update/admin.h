#pragma once
// The administrator prompt: replaces a bundle the user may not write to, with
// rights the system asks the user for (Linux: pkexec).

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace brimla::update {

class AdminMover {
 public:
  virtual ~AdminMover() = default;
  // With administrator rights, moves `replacement` to `bundle` in place of what is
  // there; when that move fails the old bundle is put back. Blocks until done.
  // Fails with the reason (refused, cancelled, failed). Any thread.
  virtual std::expected<void, std::string> replace(const std::filesystem::path& bundle,
                                                   const std::filesystem::path& replacement) = 0;
};

// pkexec running a fixed shell script; the paths travel as separate arguments and
// are never part of the script text. `pkexec` names the program to run.
std::shared_ptr<AdminMover> make_pkexec_mover(std::filesystem::path pkexec = "/usr/bin/pkexec");

}  // namespace brimla::update
