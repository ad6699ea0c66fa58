/*
 * Exercises srv::TFileMethods against a real temporary directory. Each test builds files under a
 * scratch root, calls one group of methods (uploads, archive markers, server-side copies, reads,
 * listings, removals, keep-list cleaning, symbolic links) and checks both the disk and the JSON
 * sent to the client callback. The fixture's Recorder stores every callback argument in calls and
 * replies from a scripted list, so a test can steer a method by its answers and then compare the
 * recorded sequence. A sibling folder outside the scratch root holds keep.txt, and
 * OutsideUntouched confirms that no call reached it. TrickleStream feeds uploads and keep lists in
 * small uneven pieces.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/Stream.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "server/FileMethods.h"
#include "tests/support/TestSupport.h"

namespace {

using nlohmann::json;
using testsupport::ReadFile;
using testsupport::WriteFile;

// A scratch directory with a sibling folder that must never change, and a
// callback that records what it is sent and answers from a script.
class FileMethods : public ::testing::Test {
 protected:
  // tmp is declared before root and files, so it is built first and both initialisers can use it.
  // The platform starts as OSX64, under which time stamps are kept in whole seconds until a test
  // switches it.
  FileMethods() : root(tmp.Sub("scratch")), files(root) {
    std::string err;
    platform::CreateDirs(tmp.Sub("scratch"), &err);
    platform::CreateDirs(tmp.Sub("outside"), &err);
    WriteFile(tmp.Sub("outside/keep.txt"), "precious");
    files.SetPlatform("OSX64");
  }
  std::string S(const std::string& rel) { return tmp.Sub("scratch/" + rel); }
  // The parent directories are created first, from everything before the last slash of the full
  // path, so rel may name nested folders such as sdk/usr/lib/sub/x.h.
  void Make(const std::string& rel, const std::string& content = "data") {
    std::string path = S(rel), err;
    platform::CreateDirs(path.substr(0, path.rfind('/')), &err);
    WriteFile(path, content);
  }
  // Call i is answered with answers[i] as a string, and any call past the list with "1". For
  // example, Recorder({1, 4}) answers the directory report with "1" and the first progress report
  // with "4", and would answer a third call with "1".
  srv::TClientCallback Recorder(std::vector<int> answers = {}) {
    return [this, answers](const json& arg) {
      size_t i = calls.size();
      calls.push_back(arg);
      return json(std::to_string(i < answers.size() ? answers[i] : 1));
    };
  }
  // size is passed separately from data, so a test can announce more or fewer bytes than the
  // stream really holds.
  bool Put(const std::string& dir, const std::string& name, const std::string& data, int64_t size,
           const srv::TClientCallback& cb = {}, int32_t flags = 0, TTimeStamp time = kTime) {
    TMemoryStream in(data);
    return files.PutFile(dir, name, time, size, in, flags, cb);
  }
  bool OutsideUntouched() { return ReadFile(tmp.Sub("outside/keep.txt")) == "precious"; }

  // Day number and milliseconds since midnight: 12 h × 3600000 ms + 700 gives 43200700.
  static constexpr TTimeStamp kTime{739000, 43200700};  // 12:00:00.700
  testsupport::TempDir tmp;
  srv::TScratchRoot root;
  srv::TFileMethods files;
  std::vector<json> calls;
};

TEST_F(FileMethods, PutFileWritesPiecewiseReportsAndKeepsWholeSeconds) {
  std::string data(40000, 'x');
  // The totals step by 16384 bytes, so 40000 bytes give three reports after the directory report.
  ASSERT_TRUE(Put("bin", "app.bin", data, 40000, Recorder())) << files.GetLastError();
  EXPECT_EQ(ReadFile(S("bin/app.bin")), data);
  // The directory first, then running totals.
  std::vector<json> expected = {json(S("bin") + "/"), json("16384"), json("32768"), json("40000")};
  EXPECT_EQ(calls, expected);
  TTimeStamp t;
  int64_t size = 0;
  ASSERT_TRUE(files.FileExistsEx("bin", "app.bin", &t, &size, 0));
  EXPECT_EQ(size, 40000);
  EXPECT_EQ(t, (TTimeStamp{739000, 43200000}));  // stored and reported in whole seconds

  // Under Win64 the 700 ms survive. A name that carries a backslash sub-path with an empty dir is
  // accepted and found again.
  files.SetPlatform("Win64");
  ASSERT_TRUE(Put("", "bin\\w.bin", "abc", 3));
  ASSERT_TRUE(files.FileExistsEx("", "bin\\w.bin", &t, &size, 0));
  EXPECT_EQ(t, kTime);
}

TEST_F(FileMethods, ProgressAnswersDecideTheFile) {
  std::string data(50000, 'y');
  // 4: no further reports, the copy goes on.
  ASSERT_TRUE(Put("d", "quiet", data, 50000, Recorder({1, 4})));
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(ReadFile(S("d/quiet")).size(), 50000u);
  // 3: cancelled, no file left, and that is what the client asked for.
  calls.clear();
  // The answers go to the directory (1), to 16384 (1) and to 32768 (3). The cancel removes the
  // partial file, and Put still returns true because a cancel is not a failure.
  EXPECT_TRUE(Put("d", "cancelled", data, 50000, Recorder({1, 1, 3})));
  EXPECT_FALSE(platform::PathExists(S("d/cancelled")));
  // 2: stops, keeps the part written with the given time.
  calls.clear();
  // The 2 answers the first progress report, so the file keeps exactly the first 16384-byte piece.
  EXPECT_TRUE(Put("d", "partial", data, 50000, Recorder({1, 2})));
  EXPECT_EQ(ReadFile(S("d/partial")).size(), 16384u);
  TTimeStamp t;
  int64_t size;
  ASSERT_TRUE(files.FileExistsEx("d", "partial", &t, &size, 0));
  // The kept part still gets the upload time, cut to whole seconds as under OSX64.
  EXPECT_EQ(t, TruncateToSeconds(kTime));
}

TEST_F(FileMethods, EmptyShortAndOversizedStreams) {
  // A zero-size upload still creates an empty file.
  ASSERT_TRUE(Put("e", "empty", "", 0));
  EXPECT_TRUE(platform::FileExists(S("e/empty")));
  EXPECT_EQ(ReadFile(S("e/empty")), "");

  // Announced bytes that never come: a failure, and no file that looks complete.
  EXPECT_FALSE(Put("e", "nothing", "", 10));
  // The error code here is the generic failure, not the missing-file code.
  EXPECT_EQ(files.GetLastErrNo(), srv::kErrFailed);
  EXPECT_FALSE(platform::PathExists(S("e/nothing")));
  EXPECT_FALSE(Put("e", "short", "abc", 10));
  // The error text counts the bytes received against the bytes announced, and the short file is
  // removed.
  EXPECT_NE(files.GetLastError().find("3 of 10"), std::string::npos) << files.GetLastError();
  EXPECT_FALSE(platform::PathExists(S("e/short")));

  // A stream longer than its size: only size bytes are taken.
  ASSERT_TRUE(Put("e", "long", "abcdef", 4));
  EXPECT_EQ(ReadFile(S("e/long")), "abcd");
}

TEST_F(FileMethods, WritesStayInsideTheScratchDirectory) {
  std::string err;
  ASSERT_TRUE(platform::CreateSymLink(tmp.Sub("outside"), S("link"), &err)) << err;
  // Each pair tries a different way out: parent steps in dir or in name, backslash traversal, a
  // symbolic link below the root, and absolute paths. The last pair uses the temp directory's own
  // absolute path.
  const std::pair<const char*, const char*> hostile[] = {
      {"..", "keep.txt"},          {"", "..\\outside\\keep.txt"},    {"a\\..\\..", "outside\\keep.txt"},
      {"link", "keep.txt"},        {"link", "new.txt"},              {"", "/etc/passwd"},
      {tmp.path().c_str(), "outside\\keep.txt"},
  };
  // Every attempt must fail with Access denied rather than with a missing-file error.
  for (auto [dir, name] : hostile) {
    EXPECT_FALSE(Put(dir, name, "evil", 4)) << dir << " | " << name;
    EXPECT_NE(files.GetLastError().find("Access denied"), std::string::npos) << files.GetLastError();
  }
  // The other mutating methods refuse the same escapes. These are cleaning or removing through the
  // link, removing a file outside, linking to a target outside, and a server-side copy whose
  // destination passes through the link.
  TMemoryStream list("");
  EXPECT_FALSE(files.CleanDir("link", list));
  EXPECT_FALSE(files.RemoveFiles("link", true, nullptr));
  EXPECT_FALSE(files.RemoveFile("link\\keep.txt"));
  EXPECT_FALSE(files.RemoveFile("..\\outside\\keep.txt"));
  EXPECT_FALSE(files.CreateSymLink("x", "..\\outside\\evil"));
  EXPECT_FALSE(files.PutRemoteFile("link", "k2", kTime, 8, tmp.Sub("outside/keep.txt")));
  EXPECT_TRUE(OutsideUntouched());
  EXPECT_FALSE(platform::PathExists(tmp.Sub("outside/new.txt")));
  // The link itself is inside and may go; what it points to stays.
  EXPECT_TRUE(files.RemoveFile("link"));
  EXPECT_TRUE(OutsideUntouched());
}

TEST_F(FileMethods, ArchivesLeaveAMarkerSoAnUnchangedArchiveIsNotSentAgain) {
  std::string zip(1234, 'z');
  // With kModeArchive the upload also leaves a marker file whose name is the file name, .__RA and
  // the size.
  ASSERT_TRUE(Put("pkg", "a.zip", zip, 1234, {}, srv::kModeArchive));
  EXPECT_TRUE(platform::FileExists(S("pkg/a.zip.__RA1234")));
  TTimeStamp t;
  int64_t size = 0;
  // Asking for the marker name reports the size the marker records and the time cut to whole
  // seconds.
  ASSERT_TRUE(files.FileExistsEx("pkg", "a.zip.__RA1234", &t, &size, srv::kModeArchive));
  EXPECT_EQ(size, 1234);
  EXPECT_EQ(t, TruncateToSeconds(kTime));
  // Another size: the existing marker answers with the size it records.
  ASSERT_TRUE(files.FileExistsEx("pkg", "a.zip.__RA99", &t, &size, srv::kModeArchive));
  EXPECT_EQ(size, 1234);
  // A new upload replaces the marker.
  ASSERT_TRUE(Put("pkg", "a.zip", "short", 5, {}, srv::kModeArchive));
  EXPECT_FALSE(platform::PathExists(S("pkg/a.zip.__RA1234")));
  EXPECT_TRUE(platform::FileExists(S("pkg/a.zip.__RA5")));
  // Without the archive mode, no marker rule.
  EXPECT_FALSE(files.FileExistsEx("pkg", "b.zip", &t, &size, 0));
  EXPECT_EQ(size, -1);
  // No marker exists for b.zip, so the archive lookup fails too.
  EXPECT_FALSE(files.FileExistsEx("pkg", "b.zip.__RA5", &t, &size, srv::kModeArchive));
}

TEST_F(FileMethods, PutRemoteFileCopiesOnTheServer) {
  Make("src/a.txt", "remote content");
  // The source is a remote-style path inside the scratch root. The last progress report is the
  // full size, 14.
  ASSERT_TRUE(files.PutRemoteFile("dst", "b.txt", kTime, 14, "src\\a.txt", Recorder())) << files.GetLastError();
  EXPECT_EQ(ReadFile(S("dst/b.txt")), "remote content");
  EXPECT_EQ(calls.back(), json("14"));
  // A missing source fails with the missing-file code, not with the generic failure.
  EXPECT_FALSE(files.PutRemoteFile("dst", "c.txt", kTime, 1, "src\\missing.txt"));
  EXPECT_EQ(files.GetLastErrNo(), srv::kErrFileMissing);
}

TEST_F(FileMethods, GetFileAndFileExists) {
  Make("g/a.h", "hello");
  int64_t size = 0;
  auto stream = files.GetFile("g/a.h", size, false);
  ASSERT_TRUE(stream);
  EXPECT_EQ(size, 5);
  char buf[16];
  EXPECT_EQ(stream->Read(buf, sizeof buf), 5);
  EXPECT_FALSE(files.GetFile("g\\none.h", size, false));
  EXPECT_EQ(files.GetLastErrNo(), srv::kErrFileMissing);
  // A directory is not served as a file.
  EXPECT_FALSE(files.GetFile("g", size, false));

  // FileExists rewrites path in place to its normalised remote form. The ./ and the x/.. are
  // dropped and slashes become backslashes.
  std::string path = "./g/x/../a.h";
  srv::TFileStat stat;
  ASSERT_TRUE(files.FileExists(path, &stat));
  EXPECT_EQ(path, "g\\a.h");
  EXPECT_EQ(stat.Size, 5);
  std::string dir = "g";
  // A directory does not count as an existing file.
  EXPECT_FALSE(files.FileExists(dir, &stat));
}

TEST_F(FileMethods, ListingLayoutMasksAttributesAndStubMarks) {
  Make("sdk/usr/lib/libz.tbd");
  Make("sdk/usr/lib/libc.dylib", "12345");
  Make("sdk/usr/lib/sub/x.h");
  // SetTranslateStubs turns on the stub mark that is checked in the listing below.
  files.SetSDKPath(tmp.Sub("scratch/sdk"));
  files.SetTranslateStubs(true);
  const std::string lib = tmp.Sub("scratch/sdk/usr/lib");

  // The result is flat: the listed directory in backslash form, then six strings per entry. Of
  // these, this test reads the name, the attributes at offset 1, the size at offset 4 and the stub
  // mark at offset 5.
  json all = files.ListFilesEx(lib, 511, nullptr);
  ASSERT_TRUE(all.is_array()) << files.GetLastError();
  std::string remoteLib = lib;
  std::replace(remoteLib.begin(), remoteLib.end(), '/', '\\');
  EXPECT_EQ(all[0], remoteLib);
  // There are three entries: libz.tbd, libc.dylib and sub. The x.h inside sub is not listed, so
  // the listing does not descend.
  ASSERT_EQ(all.size(), 1u + 3 * 6);
  for (size_t i = 1; i < all.size(); i += 6) {
    std::string name = all[i];
    if (name == "libz.tbd") {
      // Only the .tbd file gets the t mark while translation is on.
      EXPECT_EQ(all[i + 5], "t");
    }
    if (name == "libc.dylib") {
      // A file's attributes read 32 and the sub directory's read 16. The size is the 5 bytes
      // written.
      EXPECT_EQ(all[i + 1], "32");
      EXPECT_EQ(all[i + 4], "5");
      EXPECT_EQ(all[i + 5], "");
    }
    if (name == "sub") {
      EXPECT_EQ(all[i + 1], "16");
    }
  }
  // Clearing 16 from the attribute mask, 511 down to 495, drops sub and leaves the two files.
  EXPECT_EQ(files.ListFilesEx(lib, 495, nullptr).size(), 1u + 2 * 6);  // no directories
  // The uppercase pattern still acts on the lowercase libz.tbd, so mask matching ignores case.
  json masked = files.ListFilesEx(lib, 511, json::array({"*.TBD"}));
  ASSERT_EQ(masked.size(), 1u + 2 * 6);  // the directory is never filtered
  // With mask 16 only sub is listed, as two strings: its name and its attributes.
  json dirsOnly = files.ListFiles(lib, 16, false);
  EXPECT_EQ(dirsOnly, json::array({remoteLib, "sub", "16"}));
  json stamped = files.ListFiles(lib, 495, true);  // name, attributes, date, time, size
  ASSERT_EQ(stamped.size(), 1u + 2 * 5);
  for (size_t i = 1; i < stamped.size(); i += 5) {
    if (stamped[i] == "libc.dylib") {
      EXPECT_EQ(stamped[i + 4], "5");
    }
  }

  files.SetTranslateStubs(false);
  json plain = files.ListFilesEx(lib, 495, json::array({"*.tbd"}));
  // With translation off, index 6, the last string of the first entry, is empty.
  EXPECT_EQ(plain[6], "");

  // A missing directory yields JSON null and the directory-missing code. A path that climbs out of
  // the root yields null as well.
  EXPECT_TRUE(files.ListFilesEx("no\\such", 511, nullptr).is_null());
  EXPECT_EQ(files.GetLastErrNo(), srv::kErrDirMissing);
  EXPECT_TRUE(files.ListFilesEx("..\\..", 511, nullptr).is_null());
}

TEST_F(FileMethods, RemoveFilesAsksReportsAndHonoursAnswers) {
  Make("r/a.o");
  Make("r/b.c");
  Make("r/sub/c.o");
  // No sub-directories, mask *.o, a callback that takes everything.
  ASSERT_TRUE(files.RemoveFiles("r", false, json::array({"*.o"}), Recorder()));
  EXPECT_FALSE(platform::PathExists(S("r/a.o")));
  EXPECT_TRUE(platform::PathExists(S("r/b.c")));
  // Without sub-directories, r/sub/c.o survives even though it matches the mask.
  EXPECT_TRUE(platform::PathExists(S("r/sub/c.o")));
  std::vector<json> expected = {json::array({true, "r\\", "a.o", false}), json::array({false, "r\\", "a.o", false})};
  EXPECT_EQ(calls, expected);

  // The whole tree; a question answered 2 skips its entry.
  calls.clear();
  Make("r/sub/d.o");
  // Answers 2 only to the question about b.c, and 1 to every other call.
  auto skipC = [this](const json& arg) {
    calls.push_back(arg);
    return json(arg[0] == true && arg[2] == "b.c" ? "2" : "1");
  };
  ASSERT_TRUE(files.RemoveFiles("r", true, nullptr, skipC));
  EXPECT_TRUE(platform::PathExists(S("r/b.c")));
  // The emptied sub directory is removed too. Its report carries the directory path without a
  // trailing backslash, an empty name and true.
  EXPECT_FALSE(platform::PathExists(S("r/sub")));
  EXPECT_NE(std::find(calls.begin(), calls.end(), json::array({false, "r\\sub", "", true})), calls.end());

  // Answer 4 to a question: no further questions, everything taken.
  calls.clear();
  Make("q/1");
  Make("q/2");
  // The 4 answers the first question. The second file is then deleted without being asked, so
  // exactly one question is counted.
  ASSERT_TRUE(files.RemoveFiles("q", false, nullptr, Recorder({4})));
  EXPECT_FALSE(platform::PathExists(S("q/1")));
  EXPECT_FALSE(platform::PathExists(S("q/2")));
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const json& c) { return c[0] == true; }), 1);

  // A missing directory and a missing file give their own distinct error codes.
  EXPECT_FALSE(files.RemoveFiles("none", true, nullptr));
  EXPECT_EQ(files.GetLastErrNo(), srv::kErrDirMissing);
  EXPECT_FALSE(files.RemoveFile("none.o"));
  EXPECT_EQ(files.GetLastErrNo(), srv::kErrFileMissing);
  calls.clear();
  // A single removal with a callback sends only the report, with no question.
  ASSERT_TRUE(files.RemoveFile("r/b.c", Recorder()));
  EXPECT_EQ(calls, std::vector<json>{json::array({false, "r\\", "b.c", false})});
}

TEST_F(FileMethods, RemoveFilesRemovesLinksNotWhatTheyPointTo) {
  std::string err;
  Make("w/x.o");
  ASSERT_TRUE(platform::CreateSymLink(tmp.Sub("outside"), S("w/dirlink"), &err)) << err;
  ASSERT_TRUE(platform::CreateSymLink(tmp.Sub("outside/keep.txt"), S("w/filelink"), &err)) << err;
  // The links to a directory and to a file are deleted as links, while keep.txt and the folder
  // outside remain.
  ASSERT_TRUE(files.RemoveFiles("w", true, nullptr));
  EXPECT_FALSE(platform::PathExists(S("w/dirlink")));
  EXPECT_FALSE(platform::PathExists(S("w/filelink")));
  EXPECT_TRUE(OutsideUntouched());
}

TEST_F(FileMethods, CleanDirKeepsWhatTheListNames) {
  Make("out/a.o");
  Make("out/B.o");
  Make("out/sub/keep.o");
  Make("out/sub/drop.o");
  Make("out/gone/x.o");
  // The list mixes slash styles, letter case, CRLF and LF line endings, a path leading outside,
  // and a blank line. None of these makes the call fail. Names match without regard to case, so
  // b.O keeps B.o.
  TMemoryStream list("out/b.O\r\nout\\sub\\KEEP.o\n..\\..\\outside\\keep.txt\n\n");
  ASSERT_TRUE(files.CleanDir("out", list, Recorder())) << files.GetLastError();
  EXPECT_FALSE(platform::PathExists(S("out/a.o")));
  EXPECT_TRUE(platform::PathExists(S("out/B.o")));
  EXPECT_TRUE(platform::PathExists(S("out/sub/keep.o")));
  EXPECT_FALSE(platform::PathExists(S("out/sub/drop.o")));
  // The directory gone, emptied by the cleaning, is removed as well.
  EXPECT_FALSE(platform::PathExists(S("out/gone")));
  EXPECT_TRUE(OutsideUntouched());
  // Each deletion reported once.
  std::vector<json> expected = {json::array({false, "out\\", "a.o", false}),
                                json::array({false, "out\\sub\\", "drop.o", false}),
                                json::array({false, "out\\gone\\", "x.o", false}),
                                json::array({false, "out\\gone", "", true})};
  // The order is not fixed, so each expected entry is searched for. The equal sizes then rule out
  // extra or repeated reports.
  EXPECT_EQ(calls.size(), expected.size());
  for (const json& e : expected) EXPECT_NE(std::find(calls.begin(), calls.end(), e), calls.end()) << e.dump();

  // An empty list removes the directory itself; a missing one is no error.
  TMemoryStream empty("");
  ASSERT_TRUE(files.CleanDir("out", empty));
  EXPECT_FALSE(platform::PathExists(S("out")));
  TMemoryStream again("");
  EXPECT_TRUE(files.CleanDir("out", again));
}

TEST_F(FileMethods, CleanDirListEncodings) {
  struct {
    std::string bytes;
    const char* kept;
  } cases[] = {
      {"\xEF\xBB\xBF\xC3\xA9t\xC3\xA9.o", "\xC3\xA9t\xC3\xA9.o"},       // UTF-8 with its mark
      {std::string("\xFF\xFE" "\xE9\0t\0\xE9\0.\0o\0", 12), "\xC3\xA9t\xC3\xA9.o"},  // UTF-16LE
      {"\xE9t\xE9.o", "\xC3\xA9t\xC3\xA9.o"},                            // Windows-1252
      {"\x80.o", "\xE2\x82\xAC.o"},                                      // the euro sign of 1252
  };
  // Each case names the kept file in one encoding, while kept gives it as UTF-8. other.o is
  // recreated on every pass, and since no list names it, it must go each time.
  for (const auto& c : cases) {
    Make(std::string("enc/") + c.kept);
    Make("enc/other.o");
    TMemoryStream list(c.bytes);
    ASSERT_TRUE(files.CleanDir("enc", list)) << files.GetLastError();
    EXPECT_TRUE(platform::PathExists(S(std::string("enc/") + c.kept))) << c.kept;
    EXPECT_FALSE(platform::PathExists(S("enc/other.o")));
  }
}

TEST_F(FileMethods, SymLinkTargetsOfAFramework) {
  std::string err;
  Make("F/Foo.framework/Versions/A/Foo", "binary");
  ASSERT_TRUE(platform::CreateSymLink("A", S("F/Foo.framework/Versions/Current"), &err)) << err;
  ASSERT_TRUE(platform::CreateSymLink("Versions/Current/Foo", S("F/Foo.framework/Foo"), &err)) << err;
  std::string target;
  ASSERT_TRUE(files.GetSymLinkTargetPath("F\\Foo.framework\\Foo", &target)) << files.GetLastError();
  EXPECT_EQ(target, "F\\Foo.framework\\Versions\\A\\Foo");
  // Asked by its absolute name, the answer is absolute too.
  ASSERT_TRUE(files.GetSymLinkTargetPath(S("F/Foo.framework/Foo"), &target));
  std::string expected = S("F/Foo.framework/Versions/A/Foo");
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(target, expected);
  // No link: the path itself; missing: false.
  ASSERT_TRUE(files.GetSymLinkTargetPath("F/Foo.framework/Versions/A/Foo", &target));
  EXPECT_EQ(target, "F\\Foo.framework\\Versions\\A\\Foo");
  EXPECT_FALSE(files.GetSymLinkTargetPath("F\\Foo.framework\\Bar", &target));
  // A loop ends with an error, not a hang.
  ASSERT_TRUE(platform::CreateSymLink("loop2", S("F/loop1"), &err));
  ASSERT_TRUE(platform::CreateSymLink("loop1", S("F/loop2"), &err));
  EXPECT_FALSE(files.GetSymLinkTargetPath("F\\loop1", &target));

  ASSERT_TRUE(files.CreateSymLink("F\\Foo.framework\\Versions\\A\\Foo", "L\\Foo")) << files.GetLastError();
  EXPECT_EQ(ReadFile(S("L/Foo")), "binary");
  ASSERT_TRUE(files.CreateSymLink("F\\Foo.framework\\Versions\\A", "L\\Foo"));  // replaces the link
  EXPECT_TRUE(platform::DirExists(S("L/Foo")));
}

}  // namespace

namespace {

// A stream that hands out its bytes in small uneven pieces, as the wire does.
class TrickleStream : public TStream {
 public:
  explicit TrickleStream(std::string data) : data_(std::move(data)) {}
  int64_t Read(void* buffer, int64_t count) override {
    // Each read is capped at 7 to 11 bytes, cycling 7, 8, 9, 10, 11 over calls, and also by count
    // and by what remains. It returns 0 once the data is used up.
    int64_t n = std::min<int64_t>({count, static_cast<int64_t>(data_.size() - pos_), 7 + (calls_++ % 5)});
    std::memcpy(buffer, data_.data() + pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  // Seek always fails, so a reader cannot rewind the stream or measure its length.
  int64_t Seek(int64_t, SeekOrigin) override { return -1; }

 private:
  std::string data_;
  size_t pos_ = 0;
  int calls_ = 0;
};

TEST_F(FileMethods, KeepListsArriveInPiecesAndLongLinesAreRefused) {
  // UTF-16 units and CR LF pairs split across pieces; many lines.
  std::u16string text;
  // The letter cycles from a to z over the 3000 lines, so filez.o is listed. The final line has no
  // line break.
  for (int i = 0; i < 3000; ++i) text += u"out\\dir\\file" + std::u16string(1, u'a' + i % 26) + u".o\r\n";
  text += u"out\\k\u00e9ep.o";
  std::string bytes = "\xFF\xFE";
  // Each UTF-16 unit is written low byte first, after the byte-order mark.
  for (char16_t u : text) bytes += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  Make("out/k\xC3\xA9" "ep.o");
  Make("out/dir/filez.o");
  Make("out/dir/other.o");
  // Pieces of 7 to 11 bytes cut UTF-16 units and CR LF pairs at shifting points.
  TrickleStream list(bytes);
  ASSERT_TRUE(files.CleanDir("out", list)) << files.GetLastError();
  EXPECT_TRUE(platform::PathExists(S("out/k\xC3\xA9" "ep.o")));
  EXPECT_TRUE(platform::PathExists(S("out/dir/filez.o")));
  // other.o is named by no line, so it is removed.
  EXPECT_FALSE(platform::PathExists(S("out/dir/other.o")));

  // One line of a megabyte without a break: refused before anything is deleted.
  TMemoryStream huge(std::string(1 << 20, 'x'));
  EXPECT_FALSE(files.CleanDir("out", huge));
  EXPECT_NE(files.GetLastError().find("too long"), std::string::npos);
  // filez.o is still there, which shows the refusal came before any deletion.
  EXPECT_TRUE(platform::PathExists(S("out/dir/filez.o")));
}

TEST_F(FileMethods, UploadsArriveInPieces) {
  std::string data;
  // The 70000 bytes span several 16384-byte steps but arrive in 7 to 11 byte reads. The copy must
  // therefore gather pieces rather than expect full reads.
  for (int i = 0; i < 70000; ++i) data += static_cast<char>('a' + i % 26);
  TrickleStream in(data);
  // An empty callback means no progress is reported and no answers steer the copy.
  ASSERT_TRUE(files.PutFile("p", "big.bin", kTime, static_cast<int64_t>(data.size()), in, 0, {}));
  EXPECT_EQ(ReadFile(S("p/big.bin")), data);
}

}  // namespace
