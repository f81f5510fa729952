#include "app_text.h"

#include <gtest/gtest.h>

#include <string>

namespace reader {
namespace {

TEST(ApplicationTitle, FollowsTheExecutablesName) {
  struct Case {
    std::string path;
    std::string title;
  };
  const Case cases[] = {
      {"/opt/tools/VIEWER.EXE", "Viewer"},
      {"/opt/tools/viewer.exe", "viewer"},  // the first letter is not raised
      {"/opt/tools/My.Viewer.exe", "My"},
      {"/usr/bin/Reader", "Reader"},
      {"/usr/bin/READER", "Reader"},   // no extension: the whole name, lowered from the second byte
      {"/opt/v1.2/bin/Tool", "Tool"},  // a "." in a folder name has no effect
      {"Relative", "Relative"},
      {"/usr/bin/", ""},
      // "\xD5\x5C": a double-byte character whose trail byte is "\"; with "/" as
      // the separator it is part of the name.
      {"/opt/\xD5\x5C"
       "AB.exe",
       "\xD5\x5C"
       "ab"},
      // The trail byte "." (0x2E is not a valid trail, but 0x81 still leads and
      // swallows the next byte) does not cut the name.
      {"/opt/\x81.AB.exe", "\x81.ab"},
      // A trail byte "/" in a name is not the separator.
      {"/opt/X\x81/Y", "X\x81/y"},
      // Trail bytes that look like capital letters are never lowered.
      {"/opt/\xB0\x41\xB0\x42.bin", "\xB0\x41\xB0\x42"},
      {"/opt/A\xB0\x41Z.bin", "A\xB0\x41z"},
  };
  for (const Case& c : cases) EXPECT_EQ(ApplicationTitle(c.path, '/'), c.title) << c.path;
}

TEST(ApplicationTitle, UsesTheGivenSeparatorAndAtMost255Bytes) {
  EXPECT_EQ(ApplicationTitle("C:\\Program Files\\VIEWER.EXE", '\\'), "Viewer");
  EXPECT_EQ(ApplicationTitle("C:\\\xD5\x5C"
                             "X.exe",
                             '\\'),
            "\xD5\x5C"
            "x");
  const std::string long_path = "/" + std::string(300, 'A');
  EXPECT_EQ(ApplicationTitle(long_path, '/'), "A" + std::string(253, 'a'));
}

TEST(ErrorBoxText, AddsAFullStopAfterCharactersAboveIt) {
  struct Case {
    std::string message;
    std::string shown;
  };
  const Case cases[] = {
      {"Unable to insert a line", "Unable to insert a line."},
      {"List index out of bounds (131)", "List index out of bounds (131)"},  // ")" < "."
      {"Already ends.", "Already ends."},
      {"", ""},
      {"Trailing blank ", "Trailing blank "},
      {"Dash-", "Dash-"},
      {"Slash/", "Slash/."},  // "/" is 0x2F
      {"Digit 7", "Digit 7."},
      {"\xD6\xD0\xCE\xC4\xA1\xA3", "\xD6\xD0\xCE\xC4\xA1\xA3."},  // ideographic full stop
      {"Tab\t", "Tab\t"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorBoxText(c.message), c.shown) << c.message;
}

TEST(StartupFailureReport, HasTheFixedShapeAndLength) {
  EXPECT_EQ(StartupFailureReport("EFOpenError", "Reader", 0x1A2B, "Cannot open resource"),
            "Exception EFOpenError in module Reader at 00001A2B.\r\nCannot open resource.\r\n");
  EXPECT_EQ(StartupFailureReport("EListError", "Reader", 0xFFFFFFFF, "Ends."),
            "Exception EListError in module Reader at FFFFFFFF.\r\nEnds.\r\n");
  EXPECT_EQ(StartupFailureReport("Exception", "Reader", 0, ""),
            "Exception Exception in module Reader at 00000000.\r\n\r\n");
  const std::string report = StartupFailureReport("E", "m", 1, std::string(5000, 'x'));
  EXPECT_EQ(report.size(), 1023u);
  EXPECT_EQ(report.rfind("Exception E in module m at 00000001.\r\n", 0), 0u);
}

TEST(StartupShow, MapsTheShowState) {
  EXPECT_EQ(StartupShowFor(3), StartupShow::kMaximized);
  EXPECT_EQ(StartupShowFor(7), StartupShow::kMinimized);
  for (int state : {0, 1, 2, 4, 5, 6, 8, 9, kShowDefault, 11, -1}) {
    EXPECT_EQ(StartupShowFor(state), StartupShow::kNormal) << state;
  }
}

}  // namespace
}  // namespace reader
