#pragma once
// Whether the machine has a GPU for the web view to draw with.

#include <filesystem>

namespace brimla::host {

// True when `dri` holds a DRM render node (renderD*). Without one, GL is Mesa's
// software rasterizer: the web view's accelerated path then only adds CPU work
// and memory (measured on a machine without a GPU: 0.2–0.3 s more for the first
// frame with content, about 100 MiB more across the processes).
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

}  // namespace brimla::host
