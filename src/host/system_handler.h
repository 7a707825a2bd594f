#pragma once
// The platform seam for handing things to the desktop: the default handler of a
// URI and the file manager. Implemented in host/gtk/.

#include <expected>
#include <string>
#include <string_view>

namespace brimla::host {

class SystemHandler {
 public:
  virtual ~SystemHandler() = default;
  // Opens `uri` with the desktop's default handler for its scheme. Fails with the
  // desktop's error text. Any thread.
  virtual std::expected<void, std::string> open_uri(std::string_view uri) = 0;
  // Shows the file or directory at absolute `path` in the file manager (selected
  // where the file manager can). Fails with the error text. Any thread.
  virtual std::expected<void, std::string> reveal(std::string_view path) = 0;
};

}  // namespace brimla::host
