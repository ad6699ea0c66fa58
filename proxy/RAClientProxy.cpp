// The proxy's calling protocol: one command per method, prepared on its first
// call (stored in its slot before preparing, so a failed preparation stays),
// then executed with the in-values set by position; out-values and the result
// are read back by position. Positions and directions come from the
// catalogue; the method bodies only name the method and pass their arguments
// in catalogue order.
#include "proxy/RAClientProxy.h"

#include <algorithm>
#include <array>

#include "common/Errors.h"
#include "proxy/ProgressCodes.h"
#include "proxy/ServerCatalogue.h"
#include "transport/RemoteCommand.h"
#include "transport/RemoteConnection.h"
#include "transport/RemoteError.h"

using str = std::string;
using json = nlohmann::json;
using catalogue::Direction;
using catalogue::MethodId;

// Prepared commands kept per method for pending calls, so a later send can skip a synchronous
// preparation.
struct TServerMethodsClient::SpareCommands {
  // Indexed by method id; NewPendingCall takes from the back of each list.
  std::array<std::vector<std::unique_ptr<RemoteCommand>>, catalogue::kMethodCount> byMethod;
};

struct TServerMethodsClient::Slots {
  // One reusable command per method id, created on first use and kept until the client is
  // destroyed.
  std::array<std::unique_ptr<RemoteCommand>, catalogue::kMethodCount> commands;
  std::vector<RemoteCommand*> sent;  // slot commands sent together, answers not received
  // Each TPendingCall copies this pointer, so the spares list outlives the client for as long as
  // any pending call still needs to return its command there.
  std::shared_ptr<SpareCommands> spares = std::make_shared<SpareCommands>();
};

TServerMethodsClient::TPendingCall::TPendingCall(std::shared_ptr<SpareCommands> spares, size_t id,
                                                 std::unique_ptr<RemoteCommand> command)
    : spares_(std::move(spares)), id_(id), command_(std::move(command)) {}

// An unreceived command is drained and returned to its method's spares, so NewPendingCall can
// reuse it without preparing again; if the receive throws, the command is destroyed with this
// object instead.
TServerMethodsClient::TPendingCall::~TPendingCall() {
  if (!command_) return;
  try {
    command_->Receive();  // an untaken answer is read and dropped
    spares_->byMethod[id_].push_back(std::move(command_));
  } catch (const std::exception&) {
    // the command goes; the error belongs to nobody
  }
}

namespace {

// A position is sent when its direction is In or InOut and read back when it is Out or InOut, so
// an InOut position does both.
bool Sends(Direction d) { return d == Direction::In || d == Direction::InOut; }
bool Reads(Direction d) { return d == Direction::Out || d == Direction::InOut; }

// In-values by native type.
void Send(RemoteParameter& p, const str& v, bool) { p.SetText(v); }
void Send(RemoteParameter& p, int32_t v, bool) { p.SetInt32(v); }
void Send(RemoteParameter& p, int64_t v, bool) { p.SetInt64(v); }
void Send(RemoteParameter& p, bool v, bool) { p.SetBoolean(v); }
// Only the stream overload uses the ownership flag, which callers pass from instanceOwner_.
void Send(RemoteParameter& p, TStream* v, bool owner) { p.SetStream(v, owner); }
void Send(RemoteParameter& p, const json& v, bool) { p.SetJson(v); }
void Send(RemoteParameter& p, const RemoteCallbackRef& v, bool) { p.SetCallback(v); }

// Out-values by native type; in-only arguments are never read back.
void Receive(RemoteParameter& p, str& v) { v = p.GetText(); }
void Receive(RemoteParameter& p, int32_t& v) { v = p.GetInt32(); }
void Receive(RemoteParameter& p, int64_t& v) { v = p.GetInt64(); }
void Receive(RemoteParameter& p, bool& v) { v = p.GetBoolean(); }
// Catch-all for anything the four overloads above cannot take. A non-template exact match wins
// overload resolution, so a non-const str, int32_t, int64_t or bool lvalue is written back, while
// a const argument, json, stream, callback or temporary lands here and is left untouched even at
// an Out position.
template <class V>
void Receive(RemoteParameter&, V&&) {}

}  // namespace

TServerMethodsClient::TServerMethodsClient(RemoteConnection* connection, bool instanceOwner)
    : connection_(connection), instanceOwner_(instanceOwner), slots_(std::make_unique<Slots>()) {
  // Refused at once, so every command created later has a connection.
  if (!connection) throw TypedError("Exception", "Connection cannot be nil.  Make sure the connection has been opened.");
}

// Leaves the connection null: any call that needs a command throws from NewCommand, while
// PrepareTogether, PrepareSpares and FlushSentAhead do nothing.
TServerMethodsClient::TServerMethodsClient() : slots_(std::make_unique<Slots>()) {}

TServerMethodsClient::~TServerMethodsClient() {
  // Each command closes itself on the server as it goes.
  for (auto& command : slots_->commands) command.reset();
}

// Every command gets the same command type and its method text from the catalogue; preparing is
// left to the caller, which picks Prepare or SendPrepare.
std::unique_ptr<RemoteCommand> TServerMethodsClient::NewCommand(size_t id) {
  if (!connection_) throw TypedError("Exception", "Connection cannot be nil.  Make sure the connection has been opened.");
  std::unique_ptr<RemoteCommand> command = connection_->CreateCommand();
  command->SetCommandType("Skylark.ServerMethod");
  command->SetText(catalogue::MethodOf(static_cast<MethodId>(id)).Text());
  return command;
}

// Returns the method's slot command ready for new values. It is created and prepared on first use;
// if an earlier send or a send-ahead preparation is still unanswered, or its answer was an error,
// that answer is received first so it is used up before the command is loaded again.
RemoteCommand& TServerMethodsClient::Command(size_t id) {
  std::unique_ptr<RemoteCommand>& slot = slots_->commands.at(id);
  if (!slot) {
    slot = NewCommand(id);
    slot->Prepare();
  } else if (slot->InFlight() || slot->AnswerError()) {
    slot->Receive();  // prepared together with others; a refusal is raised here
  }
  return *slot;
}

// Sends the preparation of each listed method that has no command yet, without waiting; Command
// reads each answer when its method is first used. Without send-ahead support nothing is sent, and
// the commands are prepared one by one on first use.
void TServerMethodsClient::PrepareTogether(std::initializer_list<size_t> ids) {
  if (!connection_ || !connection_->SendAhead()) return;
  for (size_t id : ids) {
    std::unique_ptr<RemoteCommand>& slot = slots_->commands.at(id);
    if (slot) continue;
    slot = NewCommand(id);
    slot->SendPrepare();
  }
}

namespace {

// The in-values, arguments in catalogue order.
template <class... A>
void LoadInValues(RemoteCommand& command, size_t id, [[maybe_unused]] bool owner, A&&... args) {
  const auto& params = catalogue::MethodOf(static_cast<MethodId>(id)).params;
  // The comma fold runs left to right, so argument k goes to parameter k; every argument advances
  // the position whether it is sent or not, which is why callers pass one value for each catalogue
  // position in order.
  size_t i = 0;
  ((Sends(params[i].dir) ? Send(command.Parameter(i), args, owner) : void(), ++i), ...);
}

template <class... A>
void ReadOutValues(RemoteCommand& command, size_t id, A&&... args) {
  const auto& params = catalogue::MethodOf(static_cast<MethodId>(id)).params;
  // The same position walk as LoadInValues, writing back only Out and InOut positions through the
  // Receive overloads.
  size_t i = 0;
  ((Reads(params[i].dir) ? Receive(command.Parameter(i), args) : void(), ++i), ...);
}

}  // namespace

// A synchronous call on the slot command: load, execute, then copy the out-values into the
// arguments. The command is returned so the caller can read the result, which stays there until
// the slot is used again.
template <class... A>
RemoteCommand& TServerMethodsClient::Call(size_t id, A&&... args) {
  RemoteCommand& command = Command(id);
  LoadInValues(command, id, instanceOwner_, args...);
  command.Execute();
  ReadOutValues(command, id, args...);
  return command;
}

template <class... A>
void TServerMethodsClient::SendCall(size_t id, A&&... args) {
  // Without a connection or send-ahead support this becomes a full Call; otherwise out-values are
  // never read, and the answer must be collected by ReceiveSent or by the next Command for this
  // method.
  if (!connection_ || !connection_->SendAhead()) {
    Call(id, std::forward<A>(args)...);
    return;
  }
  RemoteCommand& command = Command(id);
  LoadInValues(command, id, instanceOwner_, args...);
  command.Send();
  // Recorded for ReceiveSent; a second SendCall of the same method before then has Command receive
  // the earlier answer first.
  slots_->sent.push_back(&command);
}

void TServerMethodsClient::ReceiveSent() {
  std::vector<RemoteCommand*> sent;
  // Swapped out first, so the list is empty whatever happens below and the next batch starts
  // fresh.
  sent.swap(slots_->sent);
  std::exception_ptr first;
  for (RemoteCommand* command : sent) {
    try {
      command->Receive();
    } catch (const ServerErrorAnswer&) {
      // Only the first server refusal is kept, and every remaining command is still received
      // before it is rethrown; any other exception leaves at once, and the commands not yet
      // received are then handled by Command on their next use if still in flight.
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

void TServerMethodsClient::SendSetName(const str& Name) { SendCall(catalogue::SetName, Name); }
void TServerMethodsClient::SendSetAddress(const str& Address, RemoteCallbackRef AuthenticationCallback) {
  SendCall(catalogue::SetAddress, Address, AuthenticationCallback);
}
void TServerMethodsClient::SendSetSDKPath(const str& SDKPath) { SendCall(catalogue::SetSDKPath, SDKPath); }
void TServerMethodsClient::SendSetSupportSymLink(bool SupportSymLink) {
  SendCall(catalogue::SetSupportSymLink, SupportSymLink);
}
void TServerMethodsClient::SendGetDebugWithPort() { SendCall(catalogue::GetDebugWithPort); }

// Unlike SendCall, the command is not added to the sent list: its answer is collected, with a
// refusal ignored, by the next SendClearResources, or raised by Command on the next ClearResources
// call.
void TServerMethodsClient::SendClearResources() {
  if (!connection_ || !connection_->SendAhead()) {
    ClearResources();
    return;
  }
  std::unique_ptr<RemoteCommand>& slot = slots_->commands.at(catalogue::ClearResources);
  if (slot) {
    try {
      slot->Receive();  // the answer of the one before, or of its preparation
    } catch (const ServerErrorAnswer&) {
    }
  }
  // On first use Command also prepares the command before it is sent.
  Command(catalogue::ClearResources).Send();
}

// Takes a ready spare from the back when there is one, otherwise creates a command and prepares it
// synchronously; the pending call gets its own reference to the spares, where its destructor
// returns the command.
std::unique_ptr<TServerMethodsClient::TPendingCall> TServerMethodsClient::NewPendingCall(size_t id) {
  std::vector<std::unique_ptr<RemoteCommand>>& spare = slots_->spares->byMethod.at(id);
  std::unique_ptr<RemoteCommand> command;
  // A spare still awaiting its preparation answer is left where it is, and a new command is made
  // instead.
  if (!spare.empty() && !spare.back()->InFlight() && spare.back()->IsPrepared()) {
    command = std::move(spare.back());
    spare.pop_back();
  } else {
    command = NewCommand(id);
    command->Prepare();
  }
  return std::make_unique<TPendingCall>(slots_->spares, id, std::move(command));
}

// Tops the method's spares up to count by sending preparations without waiting; existing spares
// count towards the total. With wait, every spare's answer is received, so ReadySpares can then
// tell ready ones from refused ones.
void TServerMethodsClient::PrepareSpares(size_t id, size_t count, bool wait) {
  std::vector<std::unique_ptr<RemoteCommand>>& spare = slots_->spares->byMethod.at(id);
  if (!connection_ || !connection_->SendAhead()) return;
  while (spare.size() < count) {
    std::unique_ptr<RemoteCommand> command = NewCommand(id);
    command->SendPrepare();
    spare.insert(spare.begin(), std::move(command));  // taken last: ready ones stay at the back
  }
  if (!wait) return;
  for (std::unique_ptr<RemoteCommand>& command : spare) {
    try {
      command->Receive();
    } catch (const ServerErrorAnswer&) {
      // refused: dropped by ReadySpares
    }
  }
}

// Spares whose preparation answer was read: ready at the back, refused ones dropped.
size_t TServerMethodsClient::ReadySpares(size_t id) {
  std::vector<std::unique_ptr<RemoteCommand>>& spare = slots_->spares->byMethod.at(id);
  // A command neither in flight nor prepared had its preparation refused, so it is removed.
  std::erase_if(spare, [](const std::unique_ptr<RemoteCommand>& c) { return !c->InFlight() && !c->IsPrepared(); });
  // Moves the in-flight commands to the front while keeping order, so the ready ones end at the
  // back, where NewPendingCall takes from. Example: [ready, in flight, refused] becomes [in
  // flight, ready], and the count is 1.
  std::stable_partition(spare.begin(), spare.end(), [](const std::unique_ptr<RemoteCommand>& c) { return c->InFlight(); });
  return static_cast<size_t>(
      std::count_if(spare.begin(), spare.end(), [](const std::unique_ptr<RemoteCommand>& c) { return !c->InFlight(); }));
}

// True when a ready spare exists now, or after waiting for the preparations sent here. Without
// wait it returns false while those preparations are still in flight; a later call then finds them
// ready.
bool TServerMethodsClient::SpareFor(size_t id, size_t count, bool wait) {
  if (ReadySpares(id) > 0) return true;
  PrepareSpares(id, count, wait);
  return wait && ReadySpares(id) > 0;
}

// Catalogue ids exposed so that callers can ask SpareFor about these methods.
size_t TServerMethodsClient::GetFileId() { return catalogue::GetFile; }
size_t TServerMethodsClient::ListFilesExId() { return catalogue::ListFilesEx; }
size_t TServerMethodsClient::FileExistsExId() { return catalogue::FileExistsEx; }

namespace {

// The result is the last catalogue parameter, after all the arguments: a method with five
// arguments has its result at position 5.
RemoteParameter& ResultOf(RemoteCommand& command, size_t id) {
  return command.Parameter(catalogue::MethodOf(static_cast<MethodId>(id)).params.size() - 1);
}
bool BoolResult(RemoteCommand& c, size_t id) { return ResultOf(c, id).GetBoolean(); }
str TextResult(RemoteCommand& c, size_t id) { return ResultOf(c, id).GetText(); }
json JsonResult(RemoteCommand& c, size_t id) { return ResultOf(c, id).TakeJson(); }

}  // namespace

// Each of these runs Call and reads the result from the returned command under the same method id.
template <class... A>
bool TServerMethodsClient::CallForBool(size_t id, A&&... args) {
  return BoolResult(Call(id, std::forward<A>(args)...), id);
}
template <class... A>
str TServerMethodsClient::CallForText(size_t id, A&&... args) {
  return TextResult(Call(id, std::forward<A>(args)...), id);
}
template <class... A>
json TServerMethodsClient::CallForJson(size_t id, A&&... args) {
  return JsonResult(Call(id, std::forward<A>(args)...), id);
}

bool TServerMethodsClient::PutFile(const str& Dir, const str& Name, int32_t TSDate, int32_t TSTime, int64_t Size,
                                   TStream* Stream, int32_t Flags) {
  return CallForBool(catalogue::PutFile, Dir, Name, TSDate, TSTime, Size, Stream, Flags);
}
bool TServerMethodsClient::PutFileEx(const str& Dir, const str& Name, int32_t TSDate, int32_t TSTime, int64_t Size,
                                     TStream* Stream, int32_t Flags, RemoteCallbackRef ListenerCallback) {
  return CallForBool(catalogue::PutFileEx, Dir, Name, TSDate, TSTime, Size, Stream, Flags, ListenerCallback);
}
bool TServerMethodsClient::PutRemoteFile(const str& Dir, const str& Name, int32_t TSDate, int32_t TSTime,
                                         int64_t Size, const str& Path) {
  return CallForBool(catalogue::PutRemoteFile, Dir, Name, TSDate, TSTime, Size, Path);
}
bool TServerMethodsClient::PutRemoteFileEx(const str& Dir, const str& Name, int32_t TSDate, int32_t TSTime,
                                           int64_t Size, const str& Path, RemoteCallbackRef ListenerCallback) {
  return CallForBool(catalogue::PutRemoteFileEx, Dir, Name, TSDate, TSTime, Size, Path, ListenerCallback);
}
std::unique_ptr<TStream> TServerMethodsClient::GetFile(const str& Path, int32_t TSDate, int32_t TSTime,
                                                       int64_t& Size, bool NeedTranslation) {
  // Size is a non-const reference, so when the catalogue marks it Out it holds the server's value
  // before TakeStream uses it.
  RemoteCommand& c = Call(catalogue::GetFile, Path, TSDate, TSTime, Size, NeedTranslation);
  // The returned stream is the caller's in either ownership rule: the
  // unique_ptr makes that explicit.
  return ResultOf(c, catalogue::GetFile).TakeStream(Size);
}
namespace {

// A result stream that keeps the command it may still fetch pieces with.
class TCallStream : public TStream {
 public:
  TCallStream(std::unique_ptr<TStream> inner, std::unique_ptr<TServerMethodsClient::TPendingCall> call)
      : call_(std::move(call)), inner_(std::move(inner)) {}
  // Reads, writes and seeks go straight to the inner stream.
  int64_t Read(void* buffer, int64_t count) override { return inner_->Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override { return inner_->Write(buffer, count); }
  int64_t Seek(int64_t offset, SeekOrigin origin) override { return inner_->Seek(offset, origin); }

 private:
  // Members are destroyed in reverse order, so inner_ goes before call_, whose destructor then
  // drains the command and returns it to the spares.
  std::unique_ptr<TServerMethodsClient::TPendingCall> call_;  // destroyed after the stream
  std::unique_ptr<TStream> inner_;
};

}  // namespace

// Sends without waiting; the returned pending call must go to TakeGetFile to get the stream, or be
// destroyed, which drains the answer.
std::unique_ptr<TServerMethodsClient::TPendingCall> TServerMethodsClient::SendGetFile(const str& Path,
                                                                                     int32_t TSDate, int32_t TSTime,
                                                                                     int64_t Size,
                                                                                     bool NeedTranslation) {
  std::unique_ptr<TPendingCall> call = NewPendingCall(catalogue::GetFile);
  LoadInValues(call->Command(), catalogue::GetFile, instanceOwner_, Path, TSDate, TSTime, Size, NeedTranslation);
  call->Command().Send();
  return call;
}

// Reads the answer of a SendGetFile call.
std::unique_ptr<TStream> TServerMethodsClient::TakeGetFile(std::unique_ptr<TPendingCall> Call, int64_t& Size) {
  RemoteCommand& c = Call->Command();
  c.Receive();
  str path;
  int32_t date = 0, time = 0;
  bool translation = false;
  // Locals fill the out positions the caller does not need, so Size is the only value written back
  // to the caller.
  ReadOutValues(c, catalogue::GetFile, path, date, time, Size, translation);
  std::unique_ptr<TStream> stream = ResultOf(c, catalogue::GetFile).TakeStream(Size);
  // With no stream, Call is destroyed on return, which drains its command and returns it to the
  // spares; otherwise it moves into the wrapper and lives as long as the stream.
  if (!stream) return nullptr;
  return std::make_unique<TCallStream>(std::move(stream), std::move(Call));
}

std::unique_ptr<TServerMethodsClient::TPendingCall> TServerMethodsClient::SendListFilesEx(const str& Dir,
                                                                                         int32_t Attr,
                                                                                         const json& FilterList) {
  std::unique_ptr<TPendingCall> call = NewPendingCall(catalogue::ListFilesEx);
  LoadInValues(call->Command(), catalogue::ListFilesEx, instanceOwner_, Dir, Attr, FilterList);
  call->Command().Send();
  return call;
}

std::unique_ptr<TServerMethodsClient::TPendingCall> TServerMethodsClient::SendFileExistsEx(const str& Dir,
                                                                                          const str& Name,
                                                                                          int32_t Flags) {
  std::unique_ptr<TPendingCall> call = NewPendingCall(catalogue::FileExistsEx);
  // The zeros fill the date, time and size positions, and their literal types select the Send
  // overloads: int64_t{0} keeps the size from going as a 32-bit value.
  LoadInValues(call->Command(), catalogue::FileExistsEx, instanceOwner_, Dir, Name, int32_t{0}, int32_t{0},
               int64_t{0}, Flags);
  call->Command().Send();
  return call;
}

bool TServerMethodsClient::TakeFileExistsEx(std::unique_ptr<TPendingCall> Call, int32_t& TSDate, int32_t& TSTime,
                                            int64_t& Size) {
  RemoteCommand& c = Call->Command();
  c.Receive();
  str dir, name;
  int32_t flags = 0;
  // dir, name and flags fill their out positions only so that TSDate, TSTime and Size land on
  // theirs.
  ReadOutValues(c, catalogue::FileExistsEx, dir, name, TSDate, TSTime, Size, flags);
  return BoolResult(c, catalogue::FileExistsEx);
}

void TServerMethodsClient::FlushSentAhead() {
  // Without a connection nothing is flushed.
  if (connection_) connection_->FlushSent();
}

json TServerMethodsClient::TakeListFilesEx(std::unique_ptr<TPendingCall> Call) {
  // The answer is received before the result is read from the command.
  Call->Command().Receive();
  return JsonResult(Call->Command(), catalogue::ListFilesEx);
}

json TServerMethodsClient::ListFiles(const str& Dir, int32_t Attr, bool IncludesTimeStamp) {
  return CallForJson(catalogue::ListFiles, Dir, Attr, IncludesTimeStamp);
}
json TServerMethodsClient::ListFilesEx(const str& Dir, int32_t Attr, const json& FilterList) {
  return CallForJson(catalogue::ListFilesEx, Dir, Attr, FilterList);
}
bool TServerMethodsClient::RemoveFile(const str& Path) { return CallForBool(catalogue::RemoveFile, Path); }
bool TServerMethodsClient::RemoveFileEx(const str& Path, RemoteCallbackRef ListenerCallback) {
  return CallForBool(catalogue::RemoveFileEx, Path, ListenerCallback);
}
bool TServerMethodsClient::RemoveFiles(const str& Dir, bool IncludeSubDir, const json& FilterList) {
  return CallForBool(catalogue::RemoveFiles, Dir, IncludeSubDir, FilterList);
}
bool TServerMethodsClient::RemoveFilesEx(const str& Dir, bool IncludeSubDir, const json& FilterList,
                                         RemoteCallbackRef ListenerCallback) {
  return CallForBool(catalogue::RemoveFilesEx, Dir, IncludeSubDir, FilterList, ListenerCallback);
}
bool TServerMethodsClient::CleanDir(const str& Dir, TStream* Stream) {
  return CallForBool(catalogue::CleanDir, Dir, Stream);
}
bool TServerMethodsClient::CleanDirEx(const str& Dir, TStream* Stream, RemoteCallbackRef ListenerCallback) {
  return CallForBool(catalogue::CleanDirEx, Dir, Stream, ListenerCallback);
}
// Every argument is a non-const reference, so each Out or InOut position in the catalogue is
// copied back.
bool TServerMethodsClient::FileExists(str& Path, int32_t& TSDate, int32_t& TSTime, int64_t& Size, int32_t& Attr,
                                      bool& NeedTranslation) {
  return CallForBool(catalogue::FileExists, Path, TSDate, TSTime, Size, Attr, NeedTranslation);
}
bool TServerMethodsClient::FileExistsEx(const str& Dir, const str& Name, int32_t& TSDate, int32_t& TSTime,
                                        int64_t& Size, int32_t Flags) {
  return CallForBool(catalogue::FileExistsEx, Dir, Name, TSDate, TSTime, Size, Flags);
}
json TServerMethodsClient::GetSymLinkInfo(const str& Path) { return CallForJson(catalogue::GetSymLinkInfo, Path); }
bool TServerMethodsClient::GetSymLinkTargetPath(const str& Path, str& TargetPath) {
  return CallForBool(catalogue::GetSymLinkTargetPath, Path, TargetPath);
}
bool TServerMethodsClient::CreateSymLink(const str& Path, const str& LinkPath) {
  return CallForBool(catalogue::CreateSymLink, Path, LinkPath);
}

// An older server declares no minor version: its parameter 3 is ScratchDir
// and the result sits at 4.
bool TServerMethodsClient::VerifyPlatform(const str& APlatform, str& ServerPlatform, int32_t& ServerMajorVersion,
                                          int32_t& ServerMinorVersion, str& ScratchDir) {
  // Read by fixed positions rather than through Call, because the layout depends on the server:
  // positions 0..4 on an older one, 0..5 on a newer one.
  RemoteCommand& c = Command(catalogue::VerifyPlatform);
  c.Parameter(0).SetText(APlatform);
  c.Execute();
  ServerPlatform = c.Parameter(1).GetText();
  ServerMajorVersion = c.Parameter(2).GetInt32();
  // The parameter's name, not a version number, tells the two layouts apart.
  if (c.Parameter(3).Name() == "ScratchDir") {
    ServerMinorVersion = 0;
    ScratchDir = c.Parameter(3).GetText();
    return c.Parameter(4).GetBoolean();
  }
  ServerMinorVersion = c.Parameter(3).GetInt32();
  ScratchDir = c.Parameter(4).GetText();
  return c.Parameter(5).GetBoolean();
}

bool TServerMethodsClient::DirExists(const str& Directory) { return CallForBool(catalogue::DirExists, Directory); }
bool TServerMethodsClient::ExpandPath(const str& Path, str& NewPath) {
  return CallForBool(catalogue::ExpandPath, Path, NewPath);
}
bool TServerMethodsClient::ExpandAllPaths(const str& Paths, str& NewPaths) {
  return CallForBool(catalogue::ExpandAllPaths, Paths, NewPaths);
}
bool TServerMethodsClient::Run(const str& Dir, const str& Name, const str& Params, const str& WorkDir,
                               const json& EnvList, const str& Launcher, const str& UserName, int32_t& Pid,
                               str& CommandFile, RemoteCallbackRef ListenerCallback) {
  return CallForBool(catalogue::Run, Dir, Name, Params, WorkDir, EnvList, Launcher, UserName, Pid, CommandFile,
                     ListenerCallback);
}
bool TServerMethodsClient::Debug(const str& UserName, bool Proc32, int32_t SocketId, int32_t ClientId,
                                 int32_t& Port, int32_t& Id) {
  return CallForBool(catalogue::Debug, UserName, Proc32, SocketId, ClientId, Port, Id);
}
bool TServerMethodsClient::GetDebugWithPort() { return CallForBool(catalogue::GetDebugWithPort); }
// Reads the result held in the GetDebugWithPort slot; after SendGetDebugWithPort, Command receives
// the pending answer first, so no new call is made.
bool TServerMethodsClient::DebugWithPortAnswer() {
  return BoolResult(Command(catalogue::GetDebugWithPort), catalogue::GetDebugWithPort);
}
str TServerMethodsClient::GetEnv(const str& Name) { return CallForText(catalogue::GetEnv, Name); }
json TServerMethodsClient::GetEnvEx() { return CallForJson(catalogue::GetEnvEx); }
bool TServerMethodsClient::SetEnvEx(const str& Name, const str& Value) {
  return CallForBool(catalogue::SetEnvEx, Name, Value);
}
void TServerMethodsClient::SetName(const str& Name) { Call(catalogue::SetName, Name); }
bool TServerMethodsClient::SetSDKPath(const str& SDKPath) { return CallForBool(catalogue::SetSDKPath, SDKPath); }
void TServerMethodsClient::SetAddress(const str& Address, RemoteCallbackRef AuthenticationCallback) {
  Call(catalogue::SetAddress, Address, AuthenticationCallback);
}
void TServerMethodsClient::SetSupportSymLink(bool SupportSymLink) {
  Call(catalogue::SetSupportSymLink, SupportSymLink);
}
str TServerMethodsClient::GetLastError(int32_t& ErrorCode) { return CallForText(catalogue::GetLastError, ErrorCode); }
bool TServerMethodsClient::ClearResources() { return CallForBool(catalogue::ClearResources); }
json TServerMethodsClient::GetXcodeSDKs() { return CallForJson(catalogue::GetXcodeSDKs); }
// The SDK paths serve the local variant only; the server gets Device alone.
json TServerMethodsClient::GetDevices(const str&, const str&, bool Device) {
  return CallForJson(catalogue::GetDevices, Device);
}
json TServerMethodsClient::GetProvisionProfiles(const str& DeviceId, int32_t Kind) {
  return CallForJson(catalogue::GetProvisionProfiles, DeviceId, Kind);
}
bool TServerMethodsClient::CodeSignApplication(const str& Path, const str& Identity, const str& Entitlement) {
  return CallForBool(catalogue::CodeSignApplication, Path, Identity, Entitlement);
}
bool TServerMethodsClient::CreateDebugSymbolBundle(const str& Path, const str& DebugSymbolPath) {
  return CallForBool(catalogue::CreateDebugSymbolBundle, Path, DebugSymbolPath);
}
bool TServerMethodsClient::CreateIPhoneArchiveFile(const str& Path, const str& ArchivePath, const str& Identity,
                                                   const str& ProfilePath, int32_t Kind) {
  return CallForBool(catalogue::CreateIPhoneArchiveFile, Path, ArchivePath, Identity, ProfilePath, Kind);
}
bool TServerMethodsClient::CreateProductArchiveFile(const str& Path, const str& InstallPath, const str& ArchivePath,
                                                    const str& Identity) {
  return CallForBool(catalogue::CreateProductArchiveFile, Path, InstallPath, ArchivePath, Identity);
}
bool TServerMethodsClient::InstallIPhoneArchiveFile(const str& Path, const str& DeviceId) {
  return CallForBool(catalogue::InstallIPhoneArchiveFile, Path, DeviceId);
}
bool TServerMethodsClient::GetDeveloperID(const str& ProfilePathOrCertificate, bool IsCertificate,
                                          str& DeveloperID) {
  return CallForBool(catalogue::GetDeveloperID, ProfilePathOrCertificate, IsCertificate, DeveloperID);
}
bool TServerMethodsClient::CreateUniversalFile(const str& SourcePath1, const str& SourcePath2,
                                               const str& UniversalPath, bool KeepSource) {
  return CallForBool(catalogue::CreateUniversalFile, SourcePath1, SourcePath2, UniversalPath, KeepSource);
}
bool TServerMethodsClient::GDBStart(const str& LauncherPath, int32_t PrepCommandId, bool LLDBKernel, int32_t& Id,
                                    int64_t& EntryPoint, int64_t& Capabilities) {
  return CallForBool(catalogue::GDBStart, LauncherPath, PrepCommandId, LLDBKernel, Id, EntryPoint, Capabilities);
}
bool TServerMethodsClient::GDBStop(int32_t Id) { return CallForBool(catalogue::GDBStop, Id); }
bool TServerMethodsClient::GDBInterrupt(int32_t Id, int32_t Pid) {
  return CallForBool(catalogue::GDBInterrupt, Id, Pid);
}
bool TServerMethodsClient::GDBLog(int32_t Id, const str& Value, bool IncludeCRLF) {
  return CallForBool(catalogue::GDBLog, Id, Value, IncludeCRLF);
}
bool TServerMethodsClient::GDBTerminate(int32_t Id, int32_t Pid) {
  return CallForBool(catalogue::GDBTerminate, Id, Pid);
}
bool TServerMethodsClient::GDBSendRequest(int32_t Id, const str& Request) {
  return CallForBool(catalogue::GDBSendRequest, Id, Request);
}
bool TServerMethodsClient::GDBGetReply(int32_t Id, str& Reply) {
  return CallForBool(catalogue::GDBGetReply, Id, Reply);
}
str TServerMethodsClient::GDBGetLastError(int32_t Id, bool ReadError, int32_t& ErrorCode) {
  return CallForText(catalogue::GDBGetLastError, Id, ReadError, ErrorCode);
}
str TServerMethodsClient::GetIOSLauncher(const str& DeviceFamily, bool Debug) {
  return CallForText(catalogue::GetIOSLauncher, DeviceFamily, Debug);
}

// --- Local-only methods: nothing is sent. ---

bool TServerMethodsClient::CreateAndroidPackageFile(const str&, const str&, const str&, const str&, const str&,
                                                    const str&, const str&, const str&, bool) {
  return false;
}
bool TServerMethodsClient::JarSignApplication(const str&, const str&, const str&, const str&, const str&,
                                              const str&, const str&, const str&, bool) {
  return false;
}
bool TServerMethodsClient::ZipAlignApplication(const str&, const str&, const str&, int32_t) { return false; }
bool TServerMethodsClient::StripDebug(const str&, const str&, const str&) { return false; }
bool TServerMethodsClient::GenerateKeyPair(const str&, const str&, const str&, int32_t, const str&, const str&,
                                           const str&, int32_t, const str&, const str&) {
  return false;
}
bool TServerMethodsClient::CreateUWPPackageFile(const str&, const str&, const str&) { return false; }
bool TServerMethodsClient::SignUWPPackage(const str&, const str&, const str&, const str&, const str&) {
  return false;
}
std::optional<std::vector<str>> TServerMethodsClient::GetAndroidTargets(const str&) { return std::nullopt; }
str TServerMethodsClient::GetAndroidLauncher(const str&, const str&, bool) { return str(); }
// Tells the listener that the operation completed and reports failure.
bool TServerMethodsClient::StartAndroidEmulator(const str&, const str&, const str&,
                                                RemoteCallbackRef ListenerCallback) {
  // A null callback is skipped; otherwise it receives a single array holding only the completed
  // code.
  if (ListenerCallback) ListenerCallback->Execute(json::array({progresscode::kCompleted}));
  return false;
}
