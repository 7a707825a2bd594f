/*
 * Checks that a window's size, position and maximised state survive being written and read back,
 * and that a missing or unusable file reads as no value.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "host/window_memory.h"
#include "support/temp_dir.h"

namespace brimla::host {
namespace {

TEST(WindowMemory, KeepsSizePositionAndMaximisedAcrossAWriteAndARead) {
  testing::TempDir dir;
  // The test makes neither config nor the folder below it, so they must be created on the way to a
  // successful write.
  const auto file = window_memory_file(dir.path() / "config", "com.brimla.app");
  EXPECT_EQ(file, dir.path() / "config" / "com.brimla.app" / "window-state.json");
  // A position may be negative, as x is here, while a size of 0 is refused in the next test.
  ASSERT_TRUE(write_window_memory(file, {{1024, 700}, Point{-20, 40}, true}));
  const auto read = read_window_memory(file);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size.width, 1024);
  EXPECT_EQ(read->size.height, 700);
  ASSERT_TRUE(read->position.has_value());
  EXPECT_EQ(read->position->x, -20);
  EXPECT_EQ(read->position->y, 40);
  EXPECT_TRUE(read->maximized);
}

TEST(WindowMemory, AMissingOrBrokenFileIsNoMemory) {
  testing::TempDir dir;
  const auto file = dir.path() / "window-state.json";
  // Checked before the loop, which creates the file.
  EXPECT_FALSE(read_window_memory(file).has_value());
  const struct {
    const char* name;
    const char* text;
    bool read;
  } cases[] = {
      {"not JSON", "{\"width\": 80", false},
      {"not an object", "[800, 600]", false},
      {"no height", "{\"width\": 800}", false},
      {"a size of nothing", "{\"width\": 0, \"height\": 600}", false},
      {"a size out of range", "{\"width\": 800, \"height\": 99999999}", false},
      {"text for a size", "{\"width\": \"800\", \"height\": 600}", false},
      {"size only", "{\"width\": 800, \"height\": 600}", true},
  };
  for (const auto& c : cases) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the read.
    std::ofstream(file, std::ios::trunc) << c.text;
    const auto read = read_window_memory(file);
    EXPECT_EQ(read.has_value(), c.read) << c.name;
    if (read) {
      // A size alone is enough: position then stays empty and maximized false.
      EXPECT_FALSE(read->position.has_value() || read->maximized) << c.name;
    }
  }
}

}  // namespace
}  // namespace brimla::host
