// Writes and removals stay inside the scratch directory even while another
// session swaps a folder for a link to somewhere else; GetFile serves
// regular files only; uploads of runnable modes can be run.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "common/Stream.h"
#include "platform/FileSystem.h"
#include "server/FileMethods.h"
#include "tests/support/TestSupport.h"

namespace {

using nlohmann::json;
using testsupport::ReadFile;
using testsupport::WriteFile;

// scratch/work/sub holds a.txt and b.txt; outside/victim holds files of the
// same names that must survive whatever happens inside the scratch folder.
class Confinement : public ::testing::Test {
 protected:
  Confinement() : root(tmp.Sub("scratch")), files(root) {
    std::string err;
    platform::CreateDirs(S("work/sub"), &err);
    platform::CreateDirs(tmp.Sub("outside/victim"), &err);
    for (const char* name : {"a.txt", "b.txt"}) {
      WriteFile(S(std::string("work/sub/") + name), "inside");
      WriteFile(tmp.Sub(std::string("outside/victim/") + name), "precious");
    }
    files.SetPlatform("Linux64");
  }
  std::string S(const std::string& rel) { return tmp.Sub("scratch/" + rel); }
  bool VictimIntact() {
    return ReadFile(tmp.Sub("outside/victim/a.txt")) == "precious" &&
           ReadFile(tmp.Sub("outside/victim/b.txt")) == "precious";
  }
  // What a second session does: work/sub moved away, a link to the victim in its place.
  void SwapSubForLink() {
    std::string err;
    ASSERT_TRUE(platform::RenameFile(S("work/sub"), S("work/moved"), &err)) << err;
    ASSERT_TRUE(platform::CreateSymLink(tmp.Sub("outside/victim"), S("work/sub"), &err)) << err;
  }

  testsupport::TempDir tmp;
  srv::TScratchRoot root;
  srv::TFileMethods files;
};

// The first time the client is asked or told something, the folder the walk
// is in becomes a link; the walk goes on in the folder it opened.
TEST_F(Confinement, FolderSwappedForALinkMidWalk) {
  enum class Method { RemoveFilesEx, CleanDirEx };
  for (Method method : {Method::RemoveFilesEx, Method::CleanDirEx}) {
    SCOPED_TRACE(method == Method::RemoveFilesEx ? "RemoveFilesEx" : "CleanDirEx");
    std::string err;
    platform::RemoveFile(S("work/sub"), &err);  // the link of the previous round
    for (const char* name : {"sub", "moved"}) {
      platform::CreateDirs(S(std::string("work/") + name), &err);
      WriteFile(S(std::string("work/") + name + "/a.txt"), "inside");
      WriteFile(S(std::string("work/") + name + "/b.txt"), "inside");
    }
    platform::RemoveFile(S("work/moved/a.txt"), &err);
    platform::RemoveFile(S("work/moved/b.txt"), &err);
    platform::RemoveDir(S("work/moved"), &err);
    bool swapped = false;
    srv::TClientCallback callback = [&](const json& argument) {
      // A question or a report about a file inside work\sub.
      if (!swapped && argument.is_array() && argument[1] == "work\\sub\\") {
        swapped = true;
        SwapSubForLink();
      }
      return json("1");
    };
    if (method == Method::RemoveFilesEx) {
      files.RemoveFiles("work", true, json::array({"*.txt"}), callback);
    } else {
      TMemoryStream keepNothing("");
      files.CleanDir("work", keepNothing, callback);
    }
    EXPECT_TRUE(swapped);
    EXPECT_TRUE(VictimIntact());
    // The walk finished where it was: nothing is left in the moved folder.
    EXPECT_FALSE(platform::PathExists(S("work/moved/b.txt")));
  }
}

// A second session swaps a folder for a link to the outside over and over
// while the first uploads into it and removes from it.
TEST_F(Confinement, WritesAndRemovalsRacingASwapStayInside) {
  WriteFile(S("race/keep.txt"), "inside");
  WriteFile(tmp.Sub("outside/victim/keep.txt"), "precious");
  std::atomic<bool> stop{false};
  std::thread attacker([&] {
    srv::TFileMethods second(root);
    std::string err;
    while (!stop) {
      platform::RenameFile(S("race"), S("race.real"), &err);
      platform::CreateSymLink(tmp.Sub("outside/victim"), S("race"), &err);
      platform::RemoveFile(S("race"), &err);
      platform::RenameFile(S("race.real"), S("race"), &err);
    }
  });
  for (int i = 0; i < 200; ++i) {
    TMemoryStream data("planted");
    files.PutFile("race", "planted.txt", TTimeStamp{739000, 0}, 7, data, 0);
    files.RemoveFile("race\\keep.txt");
    files.CreateSymLink("\\bin\\sh", "race\\sh");
    TMemoryStream again("inside");
    files.PutFile("race", "keep.txt", TTimeStamp{739000, 0}, 6, again, 0);
  }
  stop = true;
  attacker.join();
  EXPECT_FALSE(platform::PathExists(tmp.Sub("outside/victim/planted.txt")));
  EXPECT_FALSE(platform::PathExists(tmp.Sub("outside/victim/sh")));
  EXPECT_EQ(ReadFile(tmp.Sub("outside/victim/keep.txt")), "precious");
  EXPECT_TRUE(VictimIntact());
}

// A link already in place of the file to write is replaced, not written through.
TEST_F(Confinement, UploadOverALinkReplacesTheLink) {
  std::string err;
  ASSERT_TRUE(platform::CreateSymLink(tmp.Sub("outside/victim/a.txt"), S("work/link.txt"), &err)) << err;
  TMemoryStream data("new");
  ASSERT_TRUE(files.PutFile("work", "link.txt", TTimeStamp{739000, 0}, 3, data, 0)) << files.GetLastError();
  platform::FileInfo info;
  ASSERT_TRUE(platform::GetFileInfo(S("work/link.txt"), &info, false));
  EXPECT_FALSE(info.isLink);
  EXPECT_EQ(ReadFile(S("work/link.txt")), "new");
  EXPECT_TRUE(VictimIntact());
}

TEST_F(Confinement, GetFileServesRegularFilesOnly) {
  ASSERT_EQ(mkfifo(S("pipe").c_str(), 0600), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socketPath = S("sock");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  for (const char* path : {"\\dev\\zero", "\\dev\\null", "pipe", "sock", "work"}) {
    SCOPED_TRACE(path);
    int64_t size = -1;
    EXPECT_EQ(files.GetFile(path, size, false), nullptr);
    EXPECT_FALSE(files.GetLastError().empty());
  }
  close(sock);
  int64_t size = -1;
  auto regular = files.GetFile("work\\sub\\a.txt", size, false);
  ASSERT_NE(regular, nullptr) << files.GetLastError();
  EXPECT_EQ(size, 6);
}

TEST_F(Confinement, RunnableUploadModesGetTheExecuteBit) {
  struct {
    int32_t mode;
    bool executable;
  } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TMemoryStream data("#!/bin/sh\n");
    std::string name = "tool" + std::to_string(c.mode);
    ASSERT_TRUE(files.PutFile("bin", name, TTimeStamp{739000, 0}, 10, data, c.mode)) << files.GetLastError();
    struct stat st {};
    ASSERT_EQ(stat(S("bin/" + name).c_str(), &st), 0);
    EXPECT_EQ((st.st_mode & S_IXUSR) != 0, c.executable);
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u);
  }
}

// An upload that ends before the size it announced leaves no file, however
// large the announced size.
TEST_F(Confinement, ShortUploadIsNeverComplete) {
  for (int64_t announced : {int64_t{6}, int64_t{1} << 31, (int64_t{1} << 31) + 5, (int64_t{1} << 32) + 5}) {
    SCOPED_TRACE(announced);
    TMemoryStream data("12345");
    EXPECT_FALSE(files.PutFile("up", "short.bin", TTimeStamp{739000, 0}, announced, data, 0));
    EXPECT_FALSE(platform::PathExists(S("up/short.bin")));
  }
}

}  // namespace
