#pragma once
// Where and how large the person left the window, kept between runs in a small
// JSON file in the application's configuration directory. A missing or broken
// file means the configured default; nothing here can fail a start.

#include <filesystem>
#include <optional>

#include "host/window.h"

namespace brimla::host {

struct RememberedWindow {
  Size size;                     // the window's own size, as the toolkit reports it
  std::optional<Point> position; // where the platform lets the application place it
  bool maximized = false;
};

// The file for the application `identifier` under `config`.
std::filesystem::path window_memory_file(const std::filesystem::path& config, std::string_view identifier);

// The remembered window, or nullopt when the file is missing, unreadable, not the
// expected JSON, or names a size outside 1..32767. Any thread.
std::optional<RememberedWindow> read_window_memory(const std::filesystem::path& file);

// Writes `window` (creating the directory), replacing the file whole; false when
// that failed. Any thread.
bool write_window_memory(const std::filesystem::path& file, const RememberedWindow& window);

}  // namespace brimla::host
