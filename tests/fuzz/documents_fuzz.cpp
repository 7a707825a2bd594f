// The document service's path handling, fed any URL path: trailing "/",
// percent-decoding, UTF-8 repair and the look-up order. Whatever the path, the
// answer is one of the stored documents, never anything else.

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>

#include "host/documents.h"

namespace {

using brimla::host::StoredDocument;

std::string compress(const std::string& text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                             reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    std::abort();
  out.resize(size);
  return out;
}

// A table shaped like the built interface, plus an entry whose bytes are damaged.
struct Table {
  std::deque<std::string> paths, bodies, stored;
  std::vector<StoredDocument> entries;

  void add(std::string path, std::string body, bool damaged = false) {
    paths.push_back(std::move(path));
    bodies.push_back(std::move(body));
    std::string bytes = compress(bodies.back());
    if (damaged) bytes.resize(bytes.size() / 2);
    stored.push_back(std::move(bytes));
    entries.push_back({paths.back(), reinterpret_cast<const unsigned char*>(stored.back().data()),
                       stored.back().size(), bodies.back().size()});
  }

  Table() {
    add("/index.html", "<!doctype html><title>Brimla</title>");
    add("/assets/index.js", "console.log('brimla')");
    add("/assets/index.css", "body{margin:0}");
    add("/logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    add("/fonts/montserrat.woff2", std::string("wOF2\0\1\0\0 font", 14));
    add("/docs/index.html", "<p>docs</p>");
    add("/broken.js", std::string(5000, 'x'), true);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Table table;
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  auto document = brimla::host::serve_document(table.entries, path);
  // The entry document is always there as the last resort.
  if (!document || document->media_type.empty()) std::abort();
  for (std::size_t i = 0; i + 1 < table.bodies.size(); ++i)
    if (document->body == table.bodies[i]) return 0;
  std::abort();  // a damaged entry or bytes from elsewhere
}
