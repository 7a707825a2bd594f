/*
 * Stores the window's geometry as JSON and reads it back, checking each value on the way in. A
 * usable size is required, while a bad position or maximized flag merely falls back to its
 * default.
 */
#include "host/window_memory.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace brimla::host {

namespace {

constexpr int kLargest = 32767;

// The range is checked on the wide integer before narrowing to int. A fraction or a string is
// refused, so 800.5 and "800" both give nullopt.
std::optional<int> coordinate(const nlohmann::json& value, int least) {
  if (!value.is_number_integer()) return std::nullopt;
  const auto number = value.get<long long>();
  if (number < least || number > kLargest) return std::nullopt;
  return static_cast<int>(number);
}

}  // namespace

std::filesystem::path window_memory_file(const std::filesystem::path& config, std::string_view identifier) {
  return config / identifier / "window-state.json";
}

std::optional<RememberedWindow> read_window_memory(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  // With exceptions turned off, broken text yields a discarded value, which the is_object() test
  // below turns away.
  const auto json = nlohmann::json::parse(text.str(), nullptr, false);
  if (!json.is_object() || !json.contains("width") || !json.contains("height")) return std::nullopt;
  const auto width = coordinate(json.at("width"), 1);
  const auto height = coordinate(json.at("height"), 1);
  if (!width || !height) return std::nullopt;
  RememberedWindow window{{*width, *height}, std::nullopt, false};
  // Position is taken as a pair: one missing or out-of-range coordinate drops both, but the size
  // is kept.
  if (json.contains("x") && json.contains("y")) {
    const auto x = coordinate(json.at("x"), -kLargest);
    const auto y = coordinate(json.at("y"), -kLargest);
    if (x && y) window.position = Point{*x, *y};
  }
  if (json.contains("maximized") && json.at("maximized").is_boolean()) window.maximized = json.at("maximized").get<bool>();
  return window;
}

bool write_window_memory(const std::filesystem::path& file, const RememberedWindow& window) {
  nlohmann::json json = {{"width", window.size.width}, {"height", window.size.height}, {"maximized", window.maximized}};
  if (window.position) {
    json["x"] = window.position->x;
    json["y"] = window.position->y;
  }
  std::error_code error;
  // The error is not examined here; if the directory is absent, opening the file below fails and
  // flush() reports it.
  std::filesystem::create_directories(file.parent_path(), error);
  // A new file renamed over the old one: a crash mid-write leaves the old state, not half a file.
  const auto partial = std::filesystem::path(file).concat(".new");
  {
    // The inner block closes the stream before the rename, and a failed flush returns with the old
    // file untouched.
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << json.dump() << '\n';
    if (!out.flush()) return false;
  }
  std::filesystem::rename(partial, file, error);
  return !error;
}

}  // namespace brimla::host
