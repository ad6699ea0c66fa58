// Placeholder bodies of the operations whose real implementations live in
// their own files. Each fails with "Not available" (number 9) while connected
// and records nothing otherwise. Delete an operation's placeholder when its
// implementation lands.
#include <tuple>

#include "client/RAClientBase.h"

namespace {
constexpr const char* kNotAvailable = "Not available";
}  // namespace

bool TRAClient::PutFile(const str& DestDir, const str& Path, int32_t Flags, const str& DestName, const IFileListenerRef& Listener) {
  (void)std::tie(DestDir, Path, Flags, DestName, Listener);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

bool TRAClient::PutRemoteFile(const str& DestDir, const str& Path, const str& DestName, const IFileListenerRef& Listener) {
  (void)std::tie(DestDir, Path, DestName, Listener);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

bool TRAClient::GetFile(const str& DestDir, const str& Path, const IFileListenerRef& Listener) {
  (void)std::tie(DestDir, Path, Listener);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

bool TRAClient::GetFiles(const str& DestDir, const str& SrcDir, bool IncludeSubDir, const str& FileMask, const IFileIterationRef& Filter, const IFileListenerRef& Listener) {
  (void)std::tie(DestDir, SrcDir, IncludeSubDir, FileMask, Filter, Listener);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

bool TRAClient::GetFrameworkFiles(const str& SrcDir, const str& Name, bool AllFiles, const IFileIterationRef& Filter, const IFileListenerRef& Listener) {
  (void)std::tie(SrcDir, Name, AllFiles, Filter, Listener);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

bool TRAClient::RemoveRemoteFile(const str& Path, const IFileListenerRef& Listener) {
  (void)std::tie(Path, Listener);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

bool TRAClient::CleanRemoteDir(const str& Dir, const str& InclusionFile, const IFileListenerRef& Listener) {
  (void)std::tie(Dir, InclusionFile, Listener);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

bool TRAClient::CodeSignApplication(const str& Path, const str& Identity, const str& Entitlement) {
  (void)std::tie(Path, Identity, Entitlement);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

bool TRAClient::CreateIPhoneArchiveFile(const str& Path, const str& ArchivePath, const str& Identity, const str& ProfilePath, BuildType Kind) {
  (void)std::tie(Path, ArchivePath, Identity, ProfilePath, Kind);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

bool TRAClient::CreateProductArchiveFile(const str& Path, const str& InstallPath, const str& ArchivePath, const str& Identity) {
  (void)std::tie(Path, InstallPath, ArchivePath, Identity);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

bool TRAClient::CreateAndroidPackageFile(const str& SrcDir, const str& ClassDir, const str& ResDir, const str& AssetDir, const str& Manifest, const str& BasePath, const str& OutPath, bool Debug, const str& SDKPath) {
  (void)std::tie(SrcDir, ClassDir, ResDir, AssetDir, Manifest, BasePath, OutPath, Debug, SDKPath);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

bool TRAClient::JarSignApplication(const str& Path, const str& Alias, const str& KeyStore, const str& SigAlg, const str& DigestAlg, const str& StorePass, const str& KeyPass, bool DecryptPass, const str& SDKPath) {
  (void)std::tie(Path, Alias, KeyStore, SigAlg, DigestAlg, StorePass, KeyPass, DecryptPass, SDKPath);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

bool TRAClient::ZipAlignApplication(const str& Path, const str& OutPath, int32_t Size, const str& SDKPath) {
  (void)std::tie(Path, OutPath, Size, SDKPath);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

bool TRAClient::StripDebug(const str& Path, const str& OutPath, const str& SDKPath) {
  (void)std::tie(Path, OutPath, SDKPath);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

bool TRAClient::CreateUniversalFile(const str& SourcePath1, const str& SourcePath2, const str& UniversalPath, bool KeepSource) {
  (void)std::tie(SourcePath1, SourcePath2, UniversalPath, KeepSource);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

bool TRAClient::InstallIPhoneArchiveFile(const str& Path, const str& DeviceId) {
  (void)std::tie(Path, DeviceId);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

bool TRAClient::CreateUWPPackageFile(const str& ToolPath, const str& PackageFile, const str& MapFile) {
  (void)std::tie(ToolPath, PackageFile, MapFile);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

bool TRAClient::SignUWPPackage(const str& ToolPath, const str& PackageFile, const str& CertificateFile, const str& DigestAlg, const str& Password) {
  (void)std::tie(ToolPath, PackageFile, CertificateFile, DigestAlg, Password);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}

bool TRAClient::RemoveLocalFile(const str& Path, const IFileListenerRef& Listener) {
  (void)std::tie(Path, Listener);
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}


bool TRAClient::PutFiles(const str& DestDir, const str& SrcDir, bool IncludeSubDir, const IFileIterationRef& Filter,
                         const IFileListenerRef& Listener) {
  (void)std::tie(DestDir, SrcDir, IncludeSubDir, Filter, Listener);
  if (!FConnected) return false;
  SetError(kNotAvailable, errcause::kRaised);
  return false;
}
