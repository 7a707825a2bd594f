#pragma once
// Whether the machine has a GPU for the web view to draw with.

#include <filesystem>

namespace brimla::host {

// True when `dri` holds a DRM render node (renderD*). Without one, GL is Mesa's
// software rasterizer, and drawing the page through it only adds CPU work
// (measured on a machine without a GPU: the first frame with content came
// 0.2–0.3 s later than with drawing on the CPU).
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

}  // namespace brimla::host
