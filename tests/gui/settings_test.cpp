// The settings files are read and written only when they are regular files
// or links to one; whatever else stands in their place is left as it is,
// never opened, and the settings are kept for the run.
#include "Settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "form_fixture.h"

namespace reader::tools::settings {
namespace {

namespace fs = std::filesystem;

struct Case {
  const char* what;
  // Puts something at `file`'s place; `aside` is a folder for its target.
  std::function<void(const fs::path& file, const fs::path& aside)> make;
  bool usable;
};

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SettingsFiles, AreUsedOnlyWhenTheyAreRegularFilesOrLinksToOne) {
  const fs::path file = reader::testing::SettingsFile();
  const fs::path aside = file.parent_path().parent_path() / "settings-aside";
  const Case cases[] = {
      {"nothing", [](const fs::path&, const fs::path&) {}, true},
      {"a regular file",
       [](const fs::path& at, const fs::path&) { std::ofstream(at) << "[General]\n"; }, true},
      {"a link to a regular file",
       [](const fs::path& at, const fs::path& folder) {
         std::ofstream(folder / "target.conf") << "[General]\n";
         fs::create_symlink(folder / "target.conf", at);
       },
       true},
      {"a link to a device",
       [](const fs::path& at, const fs::path&) { fs::create_symlink("/dev/null", at); }, false},
      {"a FIFO",
       [](const fs::path& at, const fs::path&) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, false},
      {"a link to a FIFO",
       [](const fs::path& at, const fs::path& folder) {
         ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
         fs::create_symlink(folder / "fifo", at);
       },
       false},
      {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, false},
      {"a link to nothing",
       [](const fs::path& at, const fs::path& folder) { fs::create_symlink(folder / "none", at); },
       false},
  };
  std::vector<std::string> written;
  SetWriteObserver([&](const std::string& path) { written.push_back(path); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(file);
    fs::remove_all(aside);
    fs::create_directories(file.parent_path());
    fs::create_directories(aside);
    c.make(file, aside);
    const fs::file_status before = fs::symlink_status(file);
    const fs::path link_target =
        before.type() == fs::file_type::symlink ? fs::read_symlink(file) : fs::path();
    written.clear();

    // The start reads (a FIFO must not block it), then a choice is written.
    // (What an earlier case kept for the run may be read back here.)
    (void)StoredDefault();
    StoreDefault(FileDefault{.id = EncodingId::kBig5});
    StoreFileChoice("/a/file", EncodingId::kUtf8);
    // Kept in the file, or for the run.
    EXPECT_EQ(StoredDefault(), FileDefault{.id = EncodingId::kBig5});
    EXPECT_EQ(FileChoice("/a/file"), EncodingId::kUtf8);

    // Whatever stood there stands there still; a link leads where it led.
    EXPECT_EQ(fs::symlink_status(file).type(),
              before.type() == fs::file_type::not_found ? fs::file_type::regular : before.type());
    if (!link_target.empty()) {
      EXPECT_EQ(fs::read_symlink(file), link_target);
    }
    if (c.usable) {
      EXPECT_EQ(written, (std::vector<std::string>{file.string(), file.string()}));
      const fs::path holder = link_target.empty() ? file : link_target;
      EXPECT_NE(Read(holder).find("defaultEncoding=big5"), std::string::npos) << Read(holder);
    } else {
      EXPECT_TRUE(written.empty());
    }
  }
  SetWriteObserver({});
  fs::remove_all(file);
  fs::remove_all(aside);
}

// Qt's file dialog keeps its state in QtProject.conf: with a FIFO there, the
// dialog's settings go to a folder of the run's own, and back after.
TEST(SettingsFiles, TheDialogsStateIsSentAsideFromWhatIsNoRegularFile) {
  const fs::path qt_file =
      reader::testing::SettingsFile().parent_path().parent_path() / "QtProject.conf";
  fs::remove_all(qt_file);
  const auto dialog_file = [] {
    return QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName().toStdString();
  };
  {
    const DialogStateGuard guard;
    EXPECT_EQ(dialog_file(), qt_file.string());
  }
  ASSERT_EQ(mkfifo(qt_file.c_str(), 0600), 0);
  {
    const DialogStateGuard guard;
    EXPECT_NE(dialog_file(), qt_file.string());
    QSettings(QSettings::UserScope, QStringLiteral("QtProject")).setValue("x", 1);
  }
  // (Qt's settings object itself would open the FIFO and wait.)
  EXPECT_TRUE(fs::is_fifo(qt_file));
  fs::remove(qt_file);
  EXPECT_EQ(dialog_file(), qt_file.string());  // back where Qt keeps it
}

}  // namespace
}  // namespace reader::tools::settings
