// Packaging and signing operations of TRAClient: each calls the server method
// of the same name. A false result records the server's error with the
// operation code; anything raised records the operation's raised number.
#include "client/RAClientBase.h"
#include "client/RAOpGuard.h"
#include "proxy/RAClientProxy.h"

namespace {

// The policy of an operation with a code: raised errors carry the code for
// the Apple operations and plain 9 for the Android and UWP tools.
ra::TFailurePolicy WithCode(int32_t code, bool codeInRaised) {
  // The policy a GuardedCall applies: OpCode accompanies a failure the server reports through a
  // false result, and RaisedErrNo is the number recorded when something is raised during the call.
  ra::TFailurePolicy policy;
  policy.OpCode = code;
  // With codeInRaised the raised number is built by opcode::ErrNo from this operation's code, so
  // each such operation raises its own number; without it every operation shares
  // errcause::kRaised.
  policy.RaisedErrNo = codeInRaised ? opcode::ErrNo(code, errcause::kRaised) : errcause::kRaised;
  return policy;
}

}  // namespace

// Each operation here has the same shape: an early check, then GuardedCall with the client's error
// fields, the operation's policy and a lambda that captures the arguments by reference and makes
// the proxy call.
bool TRAClient::CodeSignApplication(const str& Path, const str& Identity, const str& Entitlement) {
  // Without a connection or proxy the call fails at once and leaves FLastError and FLastErrNo
  // untouched, so they may still describe an earlier failure.
  if (!FConnected || !FClientProxy) return false;
  return ra::GuardedCall(*FClientProxy, {FLastError, FLastErrNo}, WithCode(opcode::kCodeSignApplication, true),
                         [&] { return FClientProxy->CodeSignApplication(Path, Identity, Entitlement); });
}

bool TRAClient::CreateIPhoneArchiveFile(const str& Path, const str& ArchivePath, const str& Identity,
                                        const str& ProfilePath, BuildType Kind) {
  if (!FConnected || !FClientProxy) return false;
  return ra::GuardedCall(*FClientProxy, {FLastError, FLastErrNo}, WithCode(opcode::kCreateIPhoneArchiveFile, true), [&] {
    // Kind travels as its integer value, so the server reads BuildType by position; reordering
    // that enumeration changes what is sent.
    return FClientProxy->CreateIPhoneArchiveFile(Path, ArchivePath, Identity, ProfilePath, static_cast<int32_t>(Kind));
  });
}

bool TRAClient::CreateProductArchiveFile(const str& Path, const str& InstallPath, const str& ArchivePath,
                                         const str& Identity) {
  if (!FConnected || !FClientProxy) return false;
  return ra::GuardedCall(*FClientProxy, {FLastError, FLastErrNo}, WithCode(opcode::kCreateProductArchiveFile, true),
                         [&] { return FClientProxy->CreateProductArchiveFile(Path, InstallPath, ArchivePath, Identity); });
}

bool TRAClient::GetDeveloperID(const str& ProfilePathOrCertificate, bool IsCertificate, str& DeveloperID) {
  // Cleared before the connection check, so DeveloperID is empty when the call fails early;
  // otherwise the proxy call is what fills it.
  DeveloperID.clear();
  if (!FConnected || !FClientProxy) return false;
  return ra::GuardedCall(*FClientProxy, {FLastError, FLastErrNo}, WithCode(opcode::kGetDeveloperID, true), [&] {
    return FClientProxy->GetDeveloperID(ProfilePathOrCertificate, IsCertificate, DeveloperID);
  });
}

bool TRAClient::CreateAndroidPackageFile(const str& SrcDir, const str& ClassDir, const str& ResDir,
                                         const str& AssetDir, const str& Manifest, const str& BasePath,
                                         const str& OutPath, bool Debug, const str& SDKPath) {
  if (!FConnected || !FClientProxy) return false;
  // Passing false means something raised records plain errcause::kRaised rather than a number
  // carrying this operation's code.
  return ra::GuardedCall(*FClientProxy, {FLastError, FLastErrNo}, WithCode(opcode::kCreateAndroidPackageFile, false),
                         [&] {
                           // SDKPath is the client's last parameter but the proxy's first
                           // argument; the other eight follow in the client's order.
                           return FClientProxy->CreateAndroidPackageFile(SDKPath, SrcDir, ClassDir, ResDir, AssetDir,
                                                                         Manifest, BasePath, OutPath, Debug);
                         });
}

bool TRAClient::JarSignApplication(const str& Path, const str& Alias, const str& KeyStore, const str& SigAlg,
                                   const str& DigestAlg, const str& StorePass, const str& KeyPass, bool DecryptPass,
                                   const str& SDKPath) {
  if (!FConnected || !FClientProxy) return false;
  return ra::GuardedCall(*FClientProxy, {FLastError, FLastErrNo}, WithCode(opcode::kJarSignApplication, false), [&] {
    // SDKPath again moves to the front; the eight others, DecryptPass included, keep the client's
    // order.
    return FClientProxy->JarSignApplication(SDKPath, Path, Alias, KeyStore, SigAlg, DigestAlg, StorePass, KeyPass,
                                            DecryptPass);
  });
}

bool TRAClient::ZipAlignApplication(const str& Path, const str& OutPath, int32_t Size, const str& SDKPath) {
  if (!FConnected || !FClientProxy) return false;
  // Size reaches the server unchecked, behind SDKPath, Path and OutPath.
  return ra::GuardedCall(*FClientProxy, {FLastError, FLastErrNo}, WithCode(opcode::kZipAlignApplication, false),
                         [&] { return FClientProxy->ZipAlignApplication(SDKPath, Path, OutPath, Size); });
}

bool TRAClient::GenerateKeyPair(const str& Alias, const str& KeyAlg, int32_t KeySize, const str& SigAlg,
                                const str& Dname, const str& KeyPass, int32_t ValidDays, const str& KeyStore,
                                const str& StorePass, const str& SDKPath) {
  if (!FConnected || !FClientProxy) return false;
  return ra::GuardedCall(*FClientProxy, {FLastError, FLastErrNo}, WithCode(opcode::kGenerateKeyPair, false), [&] {
    // SDKPath first, then the remaining nine arguments in the client's order.
    return FClientProxy->GenerateKeyPair(SDKPath, Alias, KeyAlg, KeySize, SigAlg, Dname, KeyPass, ValidDays, KeyStore,
                                         StorePass);
  });
}

bool TRAClient::StripDebug(const str& Path, const str& OutPath, const str& SDKPath) {
  if (!FConnected || !FClientProxy) return false;
  // The same reordering: SDKPath, then Path and OutPath.
  return ra::GuardedCall(*FClientProxy, {FLastError, FLastErrNo}, WithCode(opcode::kStripDebug, false),
                         [&] { return FClientProxy->StripDebug(SDKPath, Path, OutPath); });
}

bool TRAClient::CreateUniversalFile(const str& SourcePath1, const str& SourcePath2, const str& UniversalPath,
                                    bool KeepSource) {
  if (!FConnected || !FClientProxy) return false;
  // A coded operation, unlike the tools around it: something raised records a number built from
  // kCreateUniversalFile.
  return ra::GuardedCall(*FClientProxy, {FLastError, FLastErrNo}, WithCode(opcode::kCreateUniversalFile, true), [&] {
    return FClientProxy->CreateUniversalFile(SourcePath1, SourcePath2, UniversalPath, KeepSource);
  });
}

bool TRAClient::InstallIPhoneArchiveFile(const str& Path, const str& DeviceId) {
  if (!FConnected || !FClientProxy) return false;
  // DeviceId goes to the server as given; nothing here checks it against GetDevices.
  return ra::GuardedCall(*FClientProxy, {FLastError, FLastErrNo}, WithCode(opcode::kInstallIPhoneArchiveFile, true),
                         [&] { return FClientProxy->InstallIPhoneArchiveFile(Path, DeviceId); });
}

bool TRAClient::CreateUWPPackageFile(const str& ToolPath, const str& PackageFile, const str& MapFile) {
  if (!FConnected || !FClientProxy) return false;
  // The UWP operations take an explicit ToolPath instead of an SDK path and record plain
  // errcause::kRaised when something is raised.
  return ra::GuardedCall(*FClientProxy, {FLastError, FLastErrNo}, WithCode(opcode::kCreateUWPPackageFile, false),
                         [&] { return FClientProxy->CreateUWPPackageFile(ToolPath, PackageFile, MapFile); });
}

bool TRAClient::SignUWPPackage(const str& ToolPath, const str& PackageFile, const str& CertificateFile,
                               const str& DigestAlg, const str& Password) {
  if (!FConnected || !FClientProxy) return false;
  // Password is passed through as received, next to the certificate file and digest algorithm.
  return ra::GuardedCall(*FClientProxy, {FLastError, FLastErrNo}, WithCode(opcode::kSignUWPPackage, false), [&] {
    return FClientProxy->SignUWPPackage(ToolPath, PackageFile, CertificateFile, DigestAlg, Password);
  });
}

bool TRAClient::CreateDebugSymbolBundle(const str& Path, const str& DebugSymbolPath) {
  if (!FConnected || !FClientProxy) return false;
  // OpCode 0 attaches no operation code to a server-reported failure, and the false flag makes a
  // raised failure record plain errcause::kRaised.
  return ra::GuardedCall(*FClientProxy, {FLastError, FLastErrNo}, WithCode(0, false),
                         [&] { return FClientProxy->CreateDebugSymbolBundle(Path, DebugSymbolPath); });
}
