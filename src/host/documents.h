#pragma once
// The document service: answers the page's requests for the interface's
// documents from the Brotli-compressed table built into the binary.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brimla::host {

struct Document {
  std::string media_type;
  std::string body;
};

// Where a stored document keeps its decompressed bytes once first served
// (nullopt inside: the stored bytes do not decompress).
struct DecodedSlot {
  std::once_flag once;
  std::optional<std::string> body;
};

// One stored document: `stored_size` bytes of Brotli at `data`, `size` bytes once
// decompressed. With a `decoded` slot it is decompressed once, on first use;
// without one, on every request.
struct StoredDocument {
  std::string_view path;  // absolute, begins with "/"
  const unsigned char* data;
  std::size_t stored_size;
  std::size_t size;
  DecodedSlot* decoded = nullptr;
};

using DocumentTable = std::span<const StoredDocument>;

// The table generated from the built interface (linked from brimla_documents).
DocumentTable embedded_documents();

// Resolves the path of a requested URL (no query or fragment) against `table`:
// trailing "/", percent-decoding, the look-up order with the entry document as
// the last resort, decompression (once per slot), media type. Nullopt only when not
// even the entry document can be served. Any thread.
std::optional<Document> serve_document(DocumentTable table, std::string_view url_path);

// The home view as the page last drew it, for the window's first frame: the inner
// markup of the page's root element and the page height (CSS px) it covers.
struct FirstView {
  std::string markup;
  std::int64_t height = 0;
  bool up_to_date = false;  // the update check is known to answer "nothing newer"
};

// The first view to show now, if one still shows what the page would draw.
using FirstViewSource = std::function<std::optional<FirstView>()>;

// serve_document; for the home address (path "/" with neither `filter` nor `date`
// in `query`, the raw query) the entry document also carries what `first_view`
// gives, right after the page's root element and shown over it until the page
// removes it; inert, dropped before the first frame by a page taller than the view
// covers, and, online (the start shows the update check first), hidden until the
// check sent by the entry document's first script answers "up to date" (dropped
// where there is no such check), unless the view knows that answer already.
std::optional<Document> serve_document(DocumentTable table, std::string_view url_path, std::string_view query,
                                       const FirstViewSource& first_view);

// `html` (the entry document) carrying `view`; unchanged without its root element.
std::string with_first_view(std::string html, const FirstView& view);

}  // namespace brimla::host
