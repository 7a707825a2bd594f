/*
 * Checks has_gpu_render_node on throwaway directories: a renderD entry makes the answer true, with
 * or without a card entry beside it.
 */
#include "host/gpu.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace brimla::host {
namespace {

TEST(Gpu, RenderNodeDecidesWhetherThereIsAGpu) {
  struct Case {
    std::vector<std::string> entries;
    bool expected;
  };
  for (const auto& [entries, expected] : std::vector<Case>{
           {{}, false},
           {{"card0"}, false},  // a display controller alone draws nothing
           {{"card0", "renderD128"}, true},
           {{"renderD129"}, true},
       }) {
    testing::TempDir dir;
    // Opening the stream creates an empty file, so the names alone decide the answer.
    for (const auto& entry : entries) std::ofstream(dir.path() / entry);
    EXPECT_EQ(has_gpu_render_node(dir.path()), expected) << ::testing::PrintToString(entries);
  }
  EXPECT_FALSE(has_gpu_render_node("/nonexistent/dri"));
}

}  // namespace
}  // namespace brimla::host
