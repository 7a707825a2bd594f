/*
 * Checks the settings built into the program: identity, window table and updater configuration,
 * together with the Base64 encoder and the default window icon. The values are compared literally,
 * so a deliberate change to the configuration needs the same change here.
 */
#include "host/config.h"

#include <gtest/gtest.h>

#include "host/icon.h"
#include "host/plugins/updater.h"

namespace brimla::host {
namespace {

TEST(HostConfig, IdentityAndWindowTable) {
  const auto& config = builtin_host_config();
  ASSERT_TRUE(config.has_value()) << config.error();
  const Identity& id = config->identity;
  EXPECT_EQ(id.product_name, "Brimla");
  EXPECT_EQ(id.version, "0.1.6");
  EXPECT_EQ(id.identifier, "com.brimla.app");
  EXPECT_EQ(id.package_name, "brimla");
  EXPECT_EQ(id.description, "Complete your personal quests");
  EXPECT_EQ(id.authors, std::vector<std::string>{"you"});

  // Asserted rather than expected, because the next line reads the first element.
  ASSERT_EQ(config->windows.size(), 1u);
  const WindowConfig& w = config->windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Brimla");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  EXPECT_FALSE(w.center);
  EXPECT_FALSE(w.min_width || w.min_height || w.max_width || w.max_height);
  EXPECT_TRUE(w.create && w.resizable && w.maximizable && w.minimizable && w.closable && w.decorations && w.shadow);
  EXPECT_TRUE(w.visible && w.focus && w.javascript_enabled);
  EXPECT_FALSE(w.transparent || w.fullscreen || w.maximized || w.always_on_top || w.always_on_bottom ||
               w.visible_on_all_workspaces || w.content_protected || w.accept_first_mouse);
  EXPECT_FALSE(w.theme.has_value());
  EXPECT_FALSE(w.drag_drop_enabled || w.zoom_hotkeys_enabled || w.incognito || w.devtools);
}

TEST(HostConfig, UpdateSettings) {
  const auto& config = builtin_host_config();
  ASSERT_TRUE(config.has_value());
  const UpdaterConfig& u = config->updater;
  ASSERT_EQ(u.endpoints.size(), 1u);
  EXPECT_TRUE(u.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(u.endpoints[0].ends_with("/brimla.json"));
  // Base64 turns 3 bytes into 4 characters: 114 / 3 = 38 groups, and 38 * 4 = 152 with no padding.
  EXPECT_EQ(u.pubkey.size(), 152u);  // Base64 of the 114-byte minisign public key text
  EXPECT_EQ(u.windows_install_mode, "passive");
  EXPECT_TRUE(validate_updater_config(u).has_value());
}

TEST(HostConfig, UpdaterRefusesEndpointsThatAreNotHttps) {
  for (const char* endpoint : {"http://example.com/brimla.json", "ftp://example.com/brimla.json", "example.com"}) {
    // The first endpoint is valid in all three rounds, so a single bad one further down the list
    // must be enough to refuse the configuration.
    UpdaterConfig config{{"https://ok.example/brimla.json", endpoint}, "key", "passive", ""};
    // The refusal comes when the plugin is made, before an update check could contact the
    // endpoint.
    auto plugin = make_updater_plugin(config, UpdaterRuntime{});
    ASSERT_FALSE(plugin.has_value()) << endpoint;
    EXPECT_EQ(plugin.error(), "The configured updater endpoint must use a secure protocol like `https`.");
  }
}

// The inputs cover all three remainders of a length divided by 3, which give two, one or no
// padding signs. The bytes ff fe test values above 127: their bits split into 63, 63 and 56,
// written as "//4" plus one "=".
TEST(HostConfig, Base64) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="}};
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.in), c.out) << c.in;
}

TEST(HostConfig, DefaultIconIsACrystalOnARoundedSquareWithClearCorners) {
  const IconPixels& icon = default_window_icon();
  // Pixels lie row by row with four bytes apiece, alpha last. At a width of 32, pixel (16, 2)
  // starts at byte 320 and its alpha is byte 323.
  auto alpha = [&](int x, int y) { return icon[static_cast<std::size_t>((y * kIconSize + x) * 4 + 3)]; };
  auto pixel = [&](int x, int y) { return &icon[static_cast<std::size_t>((y * kIconSize + x) * 4)]; };
  for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
  EXPECT_EQ(alpha(16, 2), 255);   // background, opaque
  EXPECT_LT(pixel(16, 2)[0], 80);  // dark grey
  // Points at the red byte of the middle pixel; green and blue follow it.
  const std::uint8_t* gold = pixel(16, 16);
  EXPECT_GT(gold[0], 150);  // golden: red and green high, blue low
  EXPECT_GT(gold[1], 100);
  EXPECT_LT(gold[2], 100);
}

}  // namespace
}  // namespace brimla::host
