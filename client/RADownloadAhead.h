// Calls a download sends ahead while it walks a remote tree: the contents of
// the files it is about to fetch and the listings of the folders it is about
// to enter. The server works on them while the client writes, and answers
// arrive without a round trip each. An answer is used only for exactly the
// call about to be made and only when it succeeded; anything else is asked
// again the ordinary way, so errors read as they always did.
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
  static constexpr size_t kMaxFiles = 16;    // contents on the way at once
  static constexpr size_t kMaxListings = 8;  // listings on the way at once

  explicit TDownloadAhead(TServerMethodsClient& proxy) : FProxy(proxy) {}
  TDownloadAhead(const TDownloadAhead&) = delete;
  TDownloadAhead& operator=(const TDownloadAhead&) = delete;

  // Calls are asked on behalf of a folder being walked; the ones it leaves
  // untaken are dropped when it ends.
  uint64_t BeginFolder() { return ++FLastFolder; }
  void EndFolder(uint64_t folder);

  // Asks for the call; false when as many are on the way already (or it
  // cannot be sent), and then nothing was asked. Calls leave in batches on
  // Flush: once the calls on the way of a kind drop to half, they are
  // topped up to the full number.
  bool AskFile(uint64_t folder, const std::string& path, TTimeStamp time, int64_t size, bool translation);
  bool AskListing(uint64_t folder, const std::string& dir, int32_t attr, const nlohmann::json& filter);
  // Lets the calls asked so far leave.
  void Flush();

  // The answer of the same call asked before: null / false when there is
  // none or it failed.
  std::unique_ptr<TStream> TakeFile(const std::string& path, TTimeStamp time, bool translation, int64_t& size);
  bool TakeListing(const std::string& dir, int32_t attr, const nlohmann::json& filter, nlohmann::json* answer);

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
    std::unique_ptr<TServerMethodsClient::TPendingCall> Call;
  };
  // The ask of this call, removed from the list; null when none.
  std::unique_ptr<TServerMethodsClient::TPendingCall> Remove(bool listing, const std::string& path,
                                                             TTimeStamp time, bool translation, int32_t attr,
                                                             const nlohmann::json* filter);
  bool Add(TAsk ask);
  size_t OnTheWay(bool listings) const;
  // Room for one more of a kind, given how many are on the way.
  static bool Room(size_t onTheWay, size_t max, bool& filling);

  TServerMethodsClient& FProxy;
  std::deque<TAsk> FAsks;  // oldest first
  bool FFillingFiles = false;  // topping up until full
  bool FFillingListings = false;
  uint64_t FLastFolder = 0;
  bool FBroken = false;  // sending failed once: ask nothing more
};
