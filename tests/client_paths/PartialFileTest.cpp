#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/RAPartialFile.h"
#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

namespace {

std::vector<std::string> Names(const std::string& dir) {
  std::vector<platform::DirEntry> entries;
  std::string error;
  EXPECT_TRUE(platform::ListDirectory(dir, &entries, &error)) << error;
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

void Write(ra::TPartialFile& file, const std::string& bytes) {
  ASSERT_EQ(file.Stream().Write(bytes.data(), static_cast<int64_t>(bytes.size())),
            static_cast<int64_t>(bytes.size()));
}

// The target holds the old copy until the commit and the whole new one
// after; a discarded download leaves the old copy and nothing beside it.
TEST(PartialFile, TargetIsOldOrWholeNeverCutShort) {
  testsupport::TempDir dir;
  const std::string target = dir.Sub("big.bin");
  testsupport::WriteFile(target, "old");
  int dropped = 0;
  {
    ra::TPartialFile file(target);
    file.Announce([] {}, [&] { ++dropped; });
    std::string error;
    ASSERT_TRUE(file.Open(&error)) << error;
    Write(file, "new, half");
    EXPECT_EQ(testsupport::ReadFile(target), "old");
    const std::string temp = file.Path().substr(dir.path().size() + 1);
    EXPECT_EQ(temp.rfind(".big.bin.", 0), 0u) << temp;
    EXPECT_EQ(temp.substr(temp.size() - 7), ".tdpart") << temp;
    file.Discard();
  }
  EXPECT_EQ(dropped, 1);
  EXPECT_EQ(testsupport::ReadFile(target), "old");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"big.bin"});

  {
    ra::TPartialFile file(target);
    file.Announce([] {}, [&] { ++dropped; });
    std::string error;
    ASSERT_TRUE(file.Open(&error)) << error;
    Write(file, "whole new");
    ASSERT_TRUE(file.Commit(&error)) << error;
  }  // committed: the destructor leaves it
  EXPECT_EQ(dropped, 1);
  EXPECT_EQ(testsupport::ReadFile(target), "whole new");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"big.bin"});
}

// Names up to the system's limit still get a temporary name it accepts,
// cut on a character boundary; an owner going away discards.
TEST(PartialFile, LongNamesAndAbandonedOwners) {
  testsupport::TempDir dir;
  std::string name = "a";
  while (name.size() < 253) name += "\xC3\xA9";  // two-byte characters from an odd offset
  name += "xy";                                     // 255 bytes in all
  const std::string target = dir.Sub(name);
  {
    ra::TPartialFile file(target);
    std::string error;
    ASSERT_TRUE(file.Open(&error)) << error;
    const std::string temp = file.Path().substr(dir.path().size() + 1);
    EXPECT_LE(temp.size(), 255u);
    EXPECT_EQ(temp.find("\xC3."), std::string::npos) << "cut inside a character";
    Write(file, "content");
    ASSERT_TRUE(file.Commit(&error)) << error;
  }
  EXPECT_EQ(testsupport::ReadFile(target), "content");
  {
    ra::TPartialFile file(dir.Sub("gone.h"));
    std::string error;
    ASSERT_TRUE(file.Open(&error)) << error;
    Write(file, "partial");
  }
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{name});
}

// A target in a folder that cannot be written fails with a clear text.
TEST(PartialFile, UnwritableFolderFails) {
  testsupport::TempDir dir;
  ra::TPartialFile file(dir.Sub("missing/a.h"));
  std::string error;
  EXPECT_FALSE(file.Open(&error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

}  // namespace
