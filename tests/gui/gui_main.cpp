// Entry point of the GUI tests: one QApplication on the offscreen platform for
// the whole run.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// The tests keep whatever the program stores (its settings, Qt's own) in a
// folder of their own, never in the developer's: XDG_CONFIG_HOME and HOME
// point at a fresh temporary folder, removed at the end. A death test's copy
// of the program finds the variable set and uses its parent's folder.
class PrivateHome {
 public:
  PrivateHome() {
    if (std::getenv(kMarker) != nullptr) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "reader-gui-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    folder_ = pattern;
    const std::string config = folder_ + "/config";
    std::filesystem::create_directory(config);
    setenv(kMarker, folder_.c_str(), 1);
    setenv("HOME", folder_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  }
  ~PrivateHome() {
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  PrivateHome(const PrivateHome&) = delete;
  PrivateHome& operator=(const PrivateHome&) = delete;

 private:
  static constexpr char kMarker[] = "READER_GUI_TEST_HOME";
  std::string folder_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Death tests run in a fresh copy of the program: Qt has threads of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const PrivateHome home;
  int status = 0;
  {
    QApplication app(argc, argv);
    status = RUN_ALL_TESTS();
  }
  return status;
}
