// Calls a download sends ahead while it walks a remote tree: the contents of
// the files it is about to fetch and the listings of the folders it is about
// to enter. The server works on them while the client writes, and answers
// arrive without a round trip each. An answer is used only for exactly the
// call about to be made and only when it succeeded; anything else is asked
// again the ordinary way, so errors read as they always did.
//
// How many contents are on the way follows the link, like TCP's slow start:
// the window starts small and doubles whenever the walk had to wait for a
// content's answer (the calls on the way did not cover the round trip), up
// to a count and a byte limit. Answers wait in the socket buffers, or in
// memory when a later answer is read first, so the bytes of content on the
// way are what bounds the memory.
//
// A listing's answer that the connection read on the way to a later one is
// taken out of its command at once (the command is free for the next call)
// and kept for its turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "common/Stream.h"
#include "common/TimeStamp.h"
#include "proxy/RAClientProxy.h"

// What a folder's walk found out ahead about one file of its listing.
struct TPlannedFile {
  std::string Local;     // where it lands; empty when not looked at
  bool Current = false;  // the local copy matched the listing then
};

class TDownloadAhead {
 public:
  static constexpr size_t kFirstFiles = 16;  // contents on the way at first
  // Commands for contents prepared before a tree's walk: the window's first
  // doublings do not wait for their commands.
  static constexpr size_t kFirstCommands = 64;
  // Contents on the way, at most. Every call on the way needs a prepared
  // command of its own; the commands a wider window needs are prepared
  // ahead, and it widens once their answers are in.
  static constexpr size_t kMaxCalls = 256;
  static constexpr size_t kFirstListings = 32;  // listings on the way at first
  static constexpr size_t kMaxListings = 256;   // and at most, growing like contents
  static constexpr int64_t kMaxBytes = 32 << 20;  // answer bytes on the way, at most
  static constexpr int64_t kListingBytes = 4096;  // what a listing's answer is counted as
  static constexpr int64_t kWaitedMs = 1;       // a take this long had to wait

  explicit TDownloadAhead(TServerMethodsClient& proxy) : FProxy(proxy) {}
  TDownloadAhead(const TDownloadAhead&) = delete;
  TDownloadAhead& operator=(const TDownloadAhead&) = delete;

  // A tree's walk begins: the commands of its first listing, of the first
  // calls ahead and of the clean-up after the download are prepared
  // together (PrepareTree), unless they were already.
  void StartTree();
  static void PrepareTree(TServerMethodsClient& proxy);
  // Calls are asked on behalf of a folder being walked; the ones it leaves
  // untaken are dropped when it ends.
  uint64_t BeginFolder() { return ++FLastFolder; }
  void EndFolder(uint64_t folder);

  // Asks for the call; false when the window of its kind is full, its
  // answer would pass the byte limit (or it cannot be sent), and then
  // nothing was asked. Calls leave in batches on Flush: once the calls on
  // the way of a kind drop to three quarters of the window, they are topped
  // up to it (a fast walk keeps the window nearly full, in few writes).
  bool AskFile(uint64_t folder, const std::string& path, TTimeStamp time, int64_t size, bool translation);
  // A listing already on the way is not asked again (true).
  bool AskListing(uint64_t folder, const std::string& dir, int32_t attr, const nlohmann::json& filter);
  // Lets the calls asked so far leave.
  void Flush();

  // The answer of the same call asked before: null / false when there is
  // none or it failed.
  std::unique_ptr<TStream> TakeFile(const std::string& path, TTimeStamp time, bool translation, int64_t& size);
  bool TakeListing(const std::string& dir, int32_t attr, const nlohmann::json& filter, nlohmann::json* answer);
  // The listing was asked and its answer is in: taking it does not wait.
  bool ListingArrived(const std::string& dir, int32_t attr, const nlohmann::json& filter);

 private:
  struct TAsk {
    uint64_t Folder = 0;
    bool Listing = false;
    std::string Path;
    TTimeStamp Time;
    int64_t Size = 0;
    bool Translation = false;
    int32_t Attr = 0;
    nlohmann::json Filter;
    int64_t Bytes = 0;  // the answer's size as counted against kMaxBytes
    std::unique_ptr<TServerMethodsClient::TPendingCall> Call;  // null once read
    nlohmann::json Answer;  // a listing read ahead of its turn; null when it failed
  };
  // The listing ask of exactly this call; end when none.
  std::deque<TAsk>::iterator FindListing(const std::string& dir, int32_t attr, const nlohmann::json& filter);
  // A listing's answer from its call; null when it failed.
  nlohmann::json ReadListing(std::unique_ptr<TServerMethodsClient::TPendingCall> call);
  // Takes the listing answers the connection has read already out of their
  // commands.
  void Harvest();
  // The ask of this call, removed from the list; null when none.
  std::unique_ptr<TServerMethodsClient::TPendingCall> Remove(bool listing, const std::string& path,
                                                             TTimeStamp time, bool translation, int32_t attr,
                                                             const nlohmann::json* filter);
  bool Add(TAsk ask);
  // A prepared command is free for the call; else the missing ones for the
  // window are prepared: waited for when nothing else is on the way (one
  // round trip), else ahead, and false until their answers are in.
  bool CommandReady(bool listing);
  size_t OnTheWay(bool listings) const;
  // Room for one more of a kind, given how many are on the way.
  static bool Room(size_t onTheWay, size_t max, bool& filling);
  // Room for bytes more within the byte limit (one call always fits).
  bool RoomForBytes(int64_t bytes) const { return FAsks.empty() || FBytes + bytes <= kMaxBytes; }
  // A take that started at startMs is over: a wait widens the window of its kind.
  void Took(bool listing, int64_t startMs);

  TServerMethodsClient& FProxy;
  std::deque<TAsk> FAsks;  // oldest first
  bool FFillingFiles = false;  // topping up until full
  bool FFillingListings = false;
  size_t FFileWindow = kFirstFiles;
  size_t FListingWindow = kFirstListings;
  int64_t FBytes = 0;  // of the asks on the way
  uint64_t FLastFolder = 0;
  bool FBroken = false;  // sending failed once: ask nothing more
};
