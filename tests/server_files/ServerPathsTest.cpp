/*
 * Checks how srv::TScratchRoot::Resolve turns a client path into a local path plus a normalised
 * remote form, refusing escapes with Access denied. Also checks the marker-name helpers that
 * archive uploads use.
 */
#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "common/MarkedNames.h"
#include "server/ServerPaths.h"
#include "tests/support/TestSupport.h"

namespace {

using srv::TAccess;

TEST(ServerPaths, ResolveMapsRemotePathsInOnePlace) {
  // The rows cover the mapping rules. Separators and .. steps collapse, a drive letter becomes a
  // c__drive folder, and an empty path is the root itself. A rooted path outside the root may be
  // read but not written, and climbing above the root is refused for either access.
  srv::TScratchRoot root("/scratch/");
  struct {
    const char* remote;
    TAccess access;
    const char* local;  // null: refused
    const char* normalised;
  } cases[] = {
      {"bin\\app.bin", TAccess::Write, "/scratch/bin/app.bin", "bin\\app.bin"},
      {"bin/sub/../app.bin", TAccess::Write, "/scratch/bin/app.bin", "bin\\app.bin"},
      {"C:\\proj\\a.o", TAccess::Write, "/scratch/c__drive/proj/a.o", "c__drive\\proj\\a.o"},
      {".\\c__drive\\proj\\", TAccess::Write, "/scratch/c__drive/proj", "c__drive\\proj"},
      {"", TAccess::Write, "/scratch", ""},
      {"\\SDKs\\A.sdk\\usr", TAccess::Read, "/SDKs/A.sdk/usr", "\\SDKs\\A.sdk\\usr"},
      {"/scratch/x/y", TAccess::Write, "/scratch/x/y", "\\scratch\\x\\y"},  // absolute, yet inside
      {"\\SDKs\\A.sdk\\usr", TAccess::Write, nullptr, nullptr},
      {"\\etc\\passwd", TAccess::Write, nullptr, nullptr},
      {"/scratchy/x", TAccess::Write, nullptr, nullptr},
      {"..\\x", TAccess::Read, nullptr, nullptr},
      {"a\\..\\..\\x", TAccess::Write, nullptr, nullptr},
      {"C:..\\..\\x", TAccess::Write, nullptr, nullptr},
      {"\\..\\etc", TAccess::Read, nullptr, nullptr},
  };
  // /scratchy/x is refused although it starts with /scratch, so a bare string prefix does not
  // count as inside.
  for (const auto& c : cases) {
    srv::TResolvedPath out;
    std::string error;
    bool ok = root.Resolve(c.remote, c.access, &out, &error);
    ASSERT_EQ(ok, c.local != nullptr) << c.remote << ": " << error;
    if (!ok) {
      EXPECT_NE(error.find("Access denied"), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(out.Local, c.local) << c.remote;
    EXPECT_EQ(out.Remote, c.normalised) << c.remote;
  }
}

// A write may name a symbolic link directly below the root, but may not pass through it to
// anything beneath. A read through the link is allowed.
TEST(ServerPaths, WritesNeverPassThroughALinkBelowTheRoot) {
  testsupport::TempDir tmp;
  std::string err;
  platform::CreateDirs(tmp.Sub("root/real"), &err);
  platform::CreateDirs(tmp.Sub("elsewhere"), &err);
  ASSERT_TRUE(platform::CreateSymLink(tmp.Sub("elsewhere"), tmp.Sub("root/link"), &err)) << err;
  srv::TScratchRoot root(tmp.Sub("root"));
  srv::TResolvedPath out;
  EXPECT_TRUE(root.Resolve("real\\x", TAccess::Write, &out, &err));
  EXPECT_TRUE(root.Resolve("link", TAccess::Write, &out, &err));  // the link itself may go
  EXPECT_FALSE(root.Resolve("link\\x", TAccess::Write, &out, &err));
  EXPECT_FALSE(root.Resolve("link\\deeper\\x", TAccess::Write, &out, &err));
  EXPECT_TRUE(root.Resolve("link\\x", TAccess::Read, &out, &err));
}

// The marker is .__RA plus the number, with * standing for -1. GetMarkerNumber gives -1 for *, for
// no digits, for a number too large and for lowercase ra.
TEST(ServerPaths, MarkedNames) {
  EXPECT_EQ(MakeMarkedName("a.zip", 1234), "a.zip.__RA1234");
  EXPECT_EQ(MakeMarkedName("a.zip", -1), "a.zip.__RA*");
  EXPECT_EQ(RemoveMarker("a.zip.__RA1234"), "a.zip");
  EXPECT_EQ(RemoveMarker("a.zip"), "a.zip");
  EXPECT_EQ(GetMarkerNumber("a.zip.__RA1234"), 1234);
  EXPECT_EQ(GetMarkerNumber("a.zip.__RA*"), -1);
  EXPECT_EQ(GetMarkerNumber("a.zip.__RA"), -1);
  EXPECT_EQ(GetMarkerNumber("a.zip.__RA99999999999"), -1);
  EXPECT_EQ(GetMarkerNumber("a.zip.__ra12"), -1);
  EXPECT_EQ(GetMarkerNumber("a.zip"), -1);
}

}  // namespace
