/*
 * Keeps TRAClient's settings and lifetime and the process-wide client registry. The default
 * sysroot is built lazily under the documents or program directory; SDK paths are stored locally
 * and forwarded to a connected server. The factory lives in a function-static holder that deletes
 * it, and its remaining clients, at program end; a client unregisters itself on destruction unless
 * that teardown has begun.
 */
#include "client/RAClientBase.h"

#include <algorithm>
#include <exception>

#include "platform/Env.h"
#include "platform/FileSystem.h"
#include "credentials/RACredentials.h"
#include "local/RALocalUtils.h"
#include "proxy/RAClientProxy.h"

namespace {

// Appends the separator only if missing; an empty path becomes a lone separator.
std::string WithTrailingSeparator(std::string path) {
  if (path.empty() || path.back() != platform::kPathSeparator) path += platform::kPathSeparator;
  return path;
}

}  // namespace

TRAClient::TRAClient(const str& Name, IVirtualFileRef VFS) : FName(Name), FVirtualFile(std::move(VFS)) {}

TRAClient::~TRAClient() {
  Disconnect();
  FVirtualFile.reset();
  // The client leaves the registry only while the factory exists, so during the factory's own
  // teardown it never touches the list.
  if (TRAClientFactory* factory = TRAClientFactory::Existing()) factory->RemoveClient(this);
}

void TRAClient::SetCredential(const TRACredential& Value) {
  try {
    FPassword = LoginPassword(Value);
  } catch (const std::exception&) {
    // A credential that fails leaves the password empty, not the previous one.
    FPassword.clear();
  }
}

TRAClient::str TRAClient::GetSysRoot() {
  if (FSysRoot.empty()) {
    std::string base = platform::DocumentsDir();
    if (base.empty()) base = platform::ProgramDir();
    std::string dir = WithTrailingSeparator(base) + "Quillwork" + platform::kPathSeparator + "Profiles" +
                      platform::kPathSeparator + FName;
    std::string error;
    // A failed CreateDirs is ignored; the path is cached and returned all the same.
    if (!platform::DirExists(dir)) platform::CreateDirs(dir, &error);
    FSysRoot = WithTrailingSeparator(dir);
  }
  return FSysRoot;
}

void TRAClient::SetSysRoot(const str& Value) {
  if (Value.empty()) return;
  std::string dir = WithLocalSeparators(Value);
  std::string error;
  // On failure the old sysroot stays and the error is recorded as errcause::kRaised.
  if (!platform::DirExists(dir) && !platform::CreateDirs(dir, &error)) {
    SetError(error.empty() ? "Cannot create directory: " + dir : error, errcause::kRaised);
    return;
  }
  FSysRoot = WithTrailingSeparator(dir);
}

void TRAClient::SetSDKPath(const str& Value) {
  FSDKPath = Value;
  std::replace(FSDKPath.begin(), FSDKPath.end(), '/', '\\');
  // Kept locally with backslashes even when unconnected; only a connected client forwards it, and
  // a refusal or exception is recorded.
  if (!FConnected || !FClientProxy) return;
  try {
    if (!FClientProxy->SetSDKPath(FSDKPath)) {
      int32_t code = 0;
      std::string text = FClientProxy->GetLastError(code);
      SetError(text, code);
    }
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
  }
}

// --- TRAClientFactory ---

namespace {

// Owns the factory for the process; its destruction at program end destroys
// the clients nobody freed.
struct FactoryHolder {
  TRAClientFactory* factory = nullptr;
  ~FactoryHolder() {
    TRAClientFactory* doomed = factory;
    factory = nullptr;  // clients destroyed now must not unregister
    delete doomed;
  }
};

FactoryHolder& Holder() {
  static FactoryHolder holder;
  return holder;
}

}  // namespace

TRAClientFactory* TRAClientFactory::GetInstance() {
  FactoryHolder& holder = Holder();
  if (!holder.factory) holder.factory = new TRAClientFactory();
  return holder.factory;
}

TRAClientFactory* TRAClientFactory::Existing() { return Holder().factory; }

TRAClient* TRAClientFactory::CreateClient(const std::string& Name, IVirtualFileRef VFS) {
  auto* client = new TRAClient(Name, std::move(VFS));
  AddClient(client);
  return client;
}

size_t TRAClientFactory::ClientCount() {
  std::lock_guard<std::mutex> lock(FListLock);
  return FClientList.size();
}

void TRAClientFactory::AddClient(TRAClient* Client) {
  std::lock_guard<std::mutex> lock(FListLock);
  FClientList.push_back(Client);
}

void TRAClientFactory::RemoveClient(TRAClient* Client) {
  std::lock_guard<std::mutex> lock(FListLock);
  FClientList.erase(std::remove(FClientList.begin(), FClientList.end(), Client), FClientList.end());
}

TRAClientFactory::~TRAClientFactory() {
  std::vector<TRAClient*> clients;
  {
    std::lock_guard<std::mutex> lock(FListLock);
    clients.swap(FClientList);
  }
  // Deleted after the lock is released, since a client's destructor may call RemoveClient, which
  // locks the same mutex.
  for (TRAClient* client : clients) delete client;
}
