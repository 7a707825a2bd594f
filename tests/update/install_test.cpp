#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "support/temp_dir.h"
#include "update/install.h"
#include "update/release_fixture.h"
#include "update/updater.h"

namespace brimla::update {
namespace {

namespace fs = std::filesystem;
using testing::TarEntry;
using testing::TempDir;
using Type = TarEntry::Type;

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every path below `dir`, relative, sorted.
std::vector<std::string> tree(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(e.path().lexically_relative(dir).string());
  std::ranges::sort(out);
  return out;
}

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(bundle_);
    std::ofstream(bundle_ / ".brimla-bundle") << "com.brimla.app\n";
    std::ofstream(bundle_ / "brimla") << "old binary";
    std::ofstream(bundle_ / "old-only") << "gone after the update";
  }

  // The installed bundle as it was before any update.
  void expect_untouched() {
    EXPECT_EQ(tree(bundle_), (std::vector<std::string>{".brimla-bundle", "brimla", "old-only"}));
    EXPECT_EQ(read(bundle_ / "brimla"), "old binary");
    EXPECT_EQ(tree(root_.path()), (std::vector<std::string>{"Brimla", "Brimla/.brimla-bundle", "Brimla/brimla", "Brimla/old-only"}))
        << "no temporary directory is left beside the bundle";
  }

  std::function<void(const std::string&)> log() {
    return [this](const std::string& line) { log_.push_back(line); };
  }

  TempDir root_;
  fs::path bundle_ = root_ / "Brimla";
  std::vector<std::string> log_;
};

const std::vector<TarEntry> kRelease = {
    {Type::Dir, "brimla-0.2.0", "", 0755},
    {Type::File, "brimla-0.2.0/.brimla-bundle", "com.brimla.app\n", 0644},
    {Type::File, "brimla-0.2.0/brimla", "new binary", 0755},
    {Type::Dir, "brimla-0.2.0/lib", "", 0750},
    {Type::File, "brimla-0.2.0/lib/libquest.so.1", "library", 0644},
    {Type::Symlink, "brimla-0.2.0/lib/libquest.so", "libquest.so.1", 0777},
    {Type::Symlink, "brimla-0.2.0/lib/self", "../lib/./libquest.so.1", 0777},
    {Type::Hardlink, "brimla-0.2.0/brimla-again", "brimla-0.2.0/brimla", 0755},
};

TEST_F(InstallTest, ReplacesTheBundleWithTheRenamedTopDirectory) {
  auto installed = install_package(testing::make_tar_gz(kRelease), bundle_, nullptr, log());
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(tree(bundle_), (std::vector<std::string>{".brimla-bundle", "brimla", "brimla-again", "lib", "lib/libquest.so",
                                                     "lib/libquest.so.1", "lib/self"}));
  EXPECT_EQ(read(bundle_ / "brimla"), "new binary");
  EXPECT_EQ(read(bundle_ / "lib/libquest.so"), "library");
  EXPECT_EQ(fs::status(bundle_ / "brimla").permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_EQ(fs::status(bundle_ / "lib").permissions() & fs::perms::all, static_cast<fs::perms>(0750));
  EXPECT_EQ(fs::status(bundle_).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
  EXPECT_EQ(tree(root_.path()).size(), tree(bundle_).size() + 1) << "only the bundle is left beside it";
}

TEST_F(InstallTest, RefusesEntriesThatReachOutsideAndLeavesTheBundleAlone) {
  // A link to the top directory, harmless where it stands.
  const TarEntry up = {Type::Symlink, "brimla-0.2.0/lib/top", "..", 0777};
  struct Case {
    const char* name;
    std::vector<TarEntry> entries;
  } cases[] = {
      {"absolute path", {{Type::File, "/tmp/brimla-evil", "x", 0644}}},
      {"dot-dot path", {{Type::File, "brimla-0.2.0/../../evil", "x", 0644}}},
      {"dot-dot inside", {{Type::File, "brimla-0.2.0/lib/../../evil", "x", 0644}}},
      {"absolute symlink", {{Type::Symlink, "brimla-0.2.0/etc", "/etc", 0777}}},
      {"symlink climbing out", {{Type::Symlink, "brimla-0.2.0/lib/up", "../../outside", 0777}}},
      {"symlink stepping back from a link", {up, {Type::Symlink, "brimla-0.2.0/out", "lib/top/../outside", 0777}}},
      {"symlink stepping back, link made later", {{Type::Symlink, "brimla-0.2.0/out", "lib/top/..", 0777}, up}},
      {"hard link out", {{Type::Hardlink, "brimla-0.2.0/passwd", "/etc/passwd", 0644}}},
      {"hard link climbing out", {{Type::Hardlink, "brimla-0.2.0/x", "brimla-0.2.0/../../x", 0644}}},
      {"hard link moving a symlink up", {up, {Type::Hardlink, "brimla-0.2.0/top", "brimla-0.2.0/lib/top", 0777}}},
  };
  for (const auto& c : cases) {
    std::vector<TarEntry> entries = kRelease;
    entries.insert(entries.begin() + 4, c.entries.begin(), c.entries.end());
    auto installed = install_package(testing::make_tar_gz(entries), bundle_, nullptr, log());
    ASSERT_FALSE(installed.has_value()) << c.name;
    EXPECT_TRUE(installed.error().starts_with("refusing")) << c.name << ": " << installed.error();
    expect_untouched();
  }
  EXPECT_FALSE(fs::exists("/tmp/brimla-evil"));
  EXPECT_FALSE(fs::exists(root_.path().parent_path() / "evil"));

  // Writing through a link that an earlier entry made is refused by libarchive.
  std::vector<TarEntry> through = kRelease;
  through.push_back({Type::Symlink, "brimla-0.2.0/out", "lib", 0777});
  through.push_back({Type::File, "brimla-0.2.0/out/x", "through the link", 0644});
  EXPECT_FALSE(install_package(testing::make_tar_gz(through), bundle_, nullptr, log()).has_value());
  expect_untouched();

  EXPECT_FALSE(install_package("not a gzip tar", bundle_, nullptr, log()).has_value());
  expect_untouched();
}

TEST_F(InstallTest, PutsTheOldBundleBackWhenTheNewOneCannotMoveIn) {
  int calls = 0;
  Rename failing_second = [&](const fs::path& from, const fs::path& to) {
    if (++calls == 2) return std::make_error_code(std::errc::io_error);
    return rename_path(from, to);
  };
  auto installed = install_package(testing::make_tar_gz(kRelease), bundle_, nullptr, log(), failing_second);
  ASSERT_FALSE(installed.has_value());
  EXPECT_TRUE(installed.error().starts_with("cannot move the new application into place")) << installed.error();
  EXPECT_EQ(calls, 3) << "aside, into place (failed), back";
  expect_untouched();
}

// A stand-in for pkexec: runs the given program (as the same user) and records the argument vector.
class PkexecStandIn {
 public:
  explicit PkexecStandIn(const fs::path& dir, int status = 0) : path_(dir / "pkexec") {
    std::ofstream(path_) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << (dir / "argv").string() << "\"\n"
                         << (status == 0 ? "exec \"$@\"\n" : "exit " + std::to_string(status) + "\n");
    fs::permissions(path_, fs::perms::owner_all);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST_F(InstallTest, PermissionDeniedGoesThroughTheAdministratorPrompt) {
  // A bundle whose name would break any shell command it was pasted into.
  const fs::path odd = root_ / "Brim la $(touch pwned) 'q\"";
  fs::rename(bundle_, odd);
  TempDir tools;
  PkexecStandIn pkexec(tools.path());
  auto admin = make_pkexec_mover(pkexec.path());
  Rename denied_aside = [](const fs::path& from, const fs::path& to) {
    if (to.filename() == "current_app") return std::make_error_code(std::errc::permission_denied);
    return rename_path(from, to);
  };
  auto installed = install_package(testing::make_tar_gz(kRelease), odd, admin.get(), log(), denied_aside);
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(read(odd / "brimla"), "new binary");
  EXPECT_FALSE(fs::exists(root_ / "pwned"));
  EXPECT_FALSE(fs::exists(tools / "pwned"));
  EXPECT_EQ(log_, std::vector<std::string>{"app installation needs admin privileges"});
  const std::string argv = read(tools / "argv");
  EXPECT_TRUE(argv.starts_with("/bin/sh\n-c\n")) << argv;
  EXPECT_NE(argv.find("\nsh\n" + fs::canonical(odd).string() + "\n"), std::string::npos) << argv;
  EXPECT_EQ(tree(root_.path()).size(), tree(odd).size() + 1) << "the old bundle and the temporaries are gone";

  // Refused (the user dismissed the prompt): the fixed message, nothing changed.
  std::ofstream(odd / "brimla", std::ios::trunc) << "old binary";
  PkexecStandIn refusing(tools.path(), 126);
  auto refused = install_package(testing::make_tar_gz(kRelease), odd, make_pkexec_mover(refusing.path()).get(), log(),
                                 denied_aside);
  EXPECT_EQ(refused.error(), "Failed to move the new app into place");
  EXPECT_EQ(read(odd / "brimla"), "old binary");
  EXPECT_EQ(tree(root_.path()).size(), tree(odd).size() + 1);
}

TEST_F(InstallTest, VerifiesBeforeTouchingAnythingAndOnlyReplacesItsOwnDirectory) {
  const testing::SigningKey key;
  const std::string package = testing::make_tar_gz(kRelease);
  Settings s;
  s.pubkey = key.public_key_base64();
  s.identifier = "com.brimla.app";
  Updater updater(s);
  PendingUpdate update;
  update.bundle = bundle_;

  update.package.signature = testing::SigningKey().sign(package);
  EXPECT_FALSE(updater.install(update, package).has_value()) << "signed by another key";
  expect_untouched();
  update.package.signature = key.sign(package);
  EXPECT_FALSE(updater.install(update, package + " ").has_value()) << "changed after signing";
  expect_untouched();

  fs::remove(bundle_ / ".brimla-bundle");
  EXPECT_FALSE(updater.install(update, package).has_value()) << "not our directory";
  EXPECT_EQ(read(bundle_ / "brimla"), "old binary");
  std::ofstream(bundle_ / ".brimla-bundle") << "com.brimla.app";  // one line, with or without its line break

  auto installed = updater.install(update, package);
  ASSERT_TRUE(installed.has_value()) << installed.error();
  EXPECT_EQ(read(bundle_ / "brimla"), "new binary");
}

}  // namespace
}  // namespace brimla::update
