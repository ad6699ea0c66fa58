/*
 * Keeps the calls sent ahead during a remote tree's walk in FAsks, oldest first. Each ask holds
 * its folder, the parameters a later call must match exactly, its counted bytes and its pending
 * call. AskFile and AskListing check the byte budget and the window's fill state. Add then makes
 * sure a prepared command is free and sends the call, and Flush lets the batch leave. TakeFile and
 * TakeListing remove the matching ask and read its answer, timing the read so that Took can double
 * the window after a wait. An exception while preparing, sending or flushing sets FBroken, and
 * from then on nothing more is asked.
 */
#include "client/RADownloadAhead.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/Clock.h"
#include "proxy/ServerCatalogue.h"
#include "transport/RemoteCommand.h"

using json = nlohmann::json;
using TPendingCall = TServerMethodsClient::TPendingCall;

void TDownloadAhead::PrepareTree(TServerMethodsClient& proxy) {
  // The listing command and the clean-up run after the download are prepared in one batch.
  proxy.PrepareTogether({catalogue::ListFilesEx, catalogue::ClearResources});
  // 32 listing commands and 64 content commands, four times the first file window of 16, so the
  // first doublings do not wait for commands.
  proxy.PrepareListings(kFirstListings, false);
  proxy.PrepareGetFiles(kFirstCommands, false);
}

void TDownloadAhead::StartTree() {
  if (FBroken) return;
  try {
    PrepareTree(FProxy);
  } catch (const std::exception&) {
    FBroken = true;  // the ordinary calls will meet (and report) the same trouble
  }
}

void TDownloadAhead::EndFolder(uint64_t folder) {
  // Each dropped ask's Bytes is subtracted so FBytes stays the sum over the remaining asks. A
  // dropped ask's pending call is destroyed with it.
  std::erase_if(FAsks, [this, folder](const TAsk& ask) {
    if (ask.Folder != folder) return false;
    FBytes -= ask.Bytes;
    return true;
  });
}

void TDownloadAhead::Took(bool listing, int64_t startMs) {
  // A take under kWaitedMs means the answer was already there, and the window stays. Each wait
  // doubles it, for example 16, 32, 64, up to the cap of 256.
  if (platform::MonotonicMs() - startMs < kWaitedMs) return;
  if (listing) FListingWindow = std::min(FListingWindow * 2, kMaxListings);
  else FFileWindow = std::min(FFileWindow * 2, kMaxCalls);
}

std::deque<TDownloadAhead::TAsk>::iterator TDownloadAhead::FindListing(const std::string& dir, int32_t attr,
                                                                      const json& filter) {
  return std::find_if(FAsks.begin(), FAsks.end(), [&](const TAsk& ask) {
    return ask.Listing && ask.Path == dir && ask.Attr == attr && ask.Filter == filter;
  });
}

size_t TDownloadAhead::OnTheWay(bool listings) const {
  return static_cast<size_t>(
      std::count_if(FAsks.begin(), FAsks.end(),
                    [listings](const TAsk& ask) { return ask.Listing == listings && ask.Call; }));
}

bool TDownloadAhead::CommandReady(bool listing) {
  // Nothing on the way: the preparations' answers are the next to come.
  const bool wait = OnTheWay(false) == 0 && OnTheWay(true) == 0;
  // For twice the window: a window that grows finds its commands ready.
  const size_t window = std::min(2 * (listing ? FListingWindow : FFileWindow), listing ? kMaxListings : kMaxCalls);
  // Example: file window 16 gives 32 wanted commands, and with 5 contents on the way 27 are
  // missing. The min keeps the subtraction from wrapping below zero.
  const size_t missing = window - std::min(window, OnTheWay(listing));
  return listing ? FProxy.SpareForListing(missing, wait) : FProxy.SpareForGetFile(missing, wait);
}

bool TDownloadAhead::Add(TAsk ask) {
  if (FBroken) return false;
  try {
    if (!CommandReady(ask.Listing)) return false;
    ask.Call = ask.Listing ? FProxy.SendListFilesEx(ask.Path, ask.Attr, ask.Filter)
                           : FProxy.SendGetFile(ask.Path, ask.Time.Date, ask.Time.Time, ask.Size, ask.Translation);
  } catch (const std::exception&) {
    FBroken = true;  // the ordinary call will meet (and report) the same trouble
    return false;
  }
  // Bytes are counted only once the send succeeded, so a refused or failed ask leaves FBytes
  // unchanged.
  FBytes += ask.Bytes;
  FAsks.push_back(std::move(ask));
  return true;
}

bool TDownloadAhead::Room(size_t onTheWay, size_t max, bool& filling) {
  // Hysteresis: with max 16, filling stops at 16 on the way and resumes only at 12 or fewer.
  // Between 13 and 15 the previous state decides, so calls go in batches.
  if (onTheWay >= max) filling = false;
  else if (onTheWay <= max - max / 4) filling = true;
  return filling;
}

void TDownloadAhead::Flush() {
  if (FBroken) return;
  try {
    FProxy.FlushSentAhead();
  } catch (const std::exception&) {
    FBroken = true;  // the takes fall back to ordinary calls, which report it
  }
}

bool TDownloadAhead::AskFile(uint64_t folder, const std::string& path, TTimeStamp time, int64_t size,
                             bool translation) {
  // A negative size counts as 0 and anything above 32 MiB counts as kMaxBytes. ask.Size below
  // still carries the size as given.
  const int64_t bytes = std::min(std::max<int64_t>(size, 0), kMaxBytes);
  if (!RoomForBytes(bytes) || !Room(OnTheWay(false), FFileWindow, FFillingFiles)) return false;
  TAsk ask;
  ask.Bytes = bytes;
  ask.Folder = folder;
  ask.Path = path;
  ask.Time = time;
  ask.Size = size;
  ask.Translation = translation;
  return Add(std::move(ask));
}

bool TDownloadAhead::AskListing(uint64_t folder, const std::string& dir, int32_t attr, const json& filter) {
  // A duplicate listing is neither sent nor counted again. It keeps the folder of its first asker,
  // so that folder's EndFolder drops it.
  if (FindListing(dir, attr, filter) != FAsks.end()) return true;
  if (!RoomForBytes(kListingBytes) || !Room(OnTheWay(true), FListingWindow, FFillingListings)) return false;
  TAsk ask;
  ask.Bytes = kListingBytes;
  ask.Folder = folder;
  ask.Listing = true;
  ask.Path = dir;
  ask.Attr = attr;
  ask.Filter = filter;
  return Add(std::move(ask));
}

std::unique_ptr<TPendingCall> TDownloadAhead::Remove(bool listing, const std::string& path, TTimeStamp time,
                                                     bool translation, int32_t attr, const json* filter) {
  for (auto it = FAsks.begin(); it != FAsks.end(); ++it) {
    // Files match on path, time stamp and translation; listings match on path, attributes and
    // filter. Size is not compared, and the oldest match wins.
    const bool same = it->Listing == listing && it->Path == path &&
                      (listing ? it->Attr == attr && it->Filter == *filter
                               : it->Time == time && it->Translation == translation);
    if (!same) continue;
    std::unique_ptr<TPendingCall> call = std::move(it->Call);
    FBytes -= it->Bytes;
    FAsks.erase(it);
    return call;
  }
  return nullptr;
}

std::unique_ptr<TStream> TDownloadAhead::TakeFile(const std::string& path, TTimeStamp time, bool translation,
                                                  int64_t& size) {
  std::unique_ptr<TPendingCall> call = Remove(false, path, time, translation, 0, nullptr);
  if (!call) return nullptr;
  try {
    // The caller's size is overwritten only when a stream came back, so a failed take leaves the
    // expected size as it was.
    int64_t answered = size;
    const int64_t start = platform::MonotonicMs();
    std::unique_ptr<TStream> stream = FProxy.TakeGetFile(std::move(call), answered);
    Took(false, start);
    if (stream) size = answered;
    return stream;
  } catch (const std::exception&) {
    // The ask is already removed and FBroken stays clear; the caller falls back to the ordinary
    // call.
    return nullptr;
  }
}

json TDownloadAhead::ReadListing(std::unique_ptr<TPendingCall> call) {
  try {
    return FProxy.TakeListFilesEx(std::move(call));
  } catch (const std::exception&) {
    // A JSON null is the failure marker that TakeListing and Harvest's stored Answer share.
    return nullptr;
  }
}

bool TDownloadAhead::ListingArrived(const std::string& dir, int32_t attr, const json& filter) {
  auto it = FindListing(dir, attr, filter);
  // A null Call means Harvest already moved the answer, or its failure, into Answer.
  return it != FAsks.end() && (!it->Call || !it->Call->Command().InFlight());
}

void TDownloadAhead::Harvest() {
  for (TAsk& ask : FAsks)
    if (ask.Listing && ask.Call && !ask.Call->Command().InFlight()) ask.Answer = ReadListing(std::move(ask.Call));
}

bool TDownloadAhead::TakeListing(const std::string& dir, int32_t attr, const json& filter, json* answer) {
  auto it = FindListing(dir, attr, filter);
  if (it == FAsks.end()) return false;
  // The ask leaves the list before its answer is read, so a failed read does not leave it behind.
  std::unique_ptr<TPendingCall> call = std::move(it->Call);
  json result = std::move(it->Answer);
  FBytes -= it->Bytes;
  FAsks.erase(it);
  if (call) {
    const int64_t start = platform::MonotonicMs();
    result = ReadListing(std::move(call));
    Took(true, start);
    // While this listing was awaited, later ones may have arrived behind it; they are taken out of
    // their commands now.
    Harvest();
  }
  // A failed read, whether now or during a harvest, returns false and leaves *answer untouched.
  if (result.is_null()) return false;
  *answer = std::move(result);
  return true;
}
