// Android packaging (aapt, jarsigner, zipalign, strip, keytool) and UWP
// packaging (MakeAppx, SignTool): one command line per operation, run by
// RunTool in the tool's own folder, waiting for its end.
#include "local/RALocalProxy.h"
#include "local/RALocalUtils.h"
#include "local/ToolCommands.h"
#include "credentials/RACredentials.h"

bool TLocalMethodsClient::CreateAndroidPackageFile(const str& SDKPath, const str& SrcDir, const str& ClassDir,
                                                   const str& ResDir, const str& AssetDir, const str& Manifest,
                                                   const str& BasePath, const str& OutPath, bool Debug) {
  try {
    // Every path is made full except BasePath, which is passed unchanged.
    std::string params = local::AaptPackageParams(FullLocalPath(SrcDir), FullLocalPath(ClassDir),
                                                  FullLocalPath(ResDir), FullLocalPath(AssetDir),
                                                  FullLocalPath(Manifest), BasePath, FullLocalPath(OutPath), Debug);
    // The tool runs in its own folder and is waited for; a failure is reported by RunTool.
    return RunTool(FullLocalPath(SDKPath), params, "", true, false, 0, nullptr);
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
  }
  return false;
}

bool TLocalMethodsClient::JarSignApplication(const str& SDKPath, const str& Path, const str& Alias,
                                             const str& KeyStore, const str& SigAlg, const str& DigestAlg,
                                             const str& StorePass, const str& KeyPass, bool DecryptPass) {
  try {
    // The stored passwords are decoded only when DecryptPass asks for it; otherwise they are used
    // as given.
    std::string storePass = DecryptPass ? DecodeProtectedPassword(StorePass) : StorePass;
    std::string keyPass = DecryptPass ? DecodeProtectedPassword(KeyPass) : KeyPass;
    auto params = [&](const std::string& store, const std::string& key) {
      return local::JarSignerParams(FullLocalPath(Path), Alias, FullLocalPath(KeyStore), SigAlg, DigestAlg, store,
                                    key);
    };
    // RunTool receives a second parameter line, identical except that the passwords pass through
    // local::Masked.
    return RunTool(FullLocalPath(SDKPath), params(storePass, keyPass), "", true, false, 0, nullptr,
                   params(local::Masked(storePass), local::Masked(keyPass)));
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
  }
  return false;
}

bool TLocalMethodsClient::ZipAlignApplication(const str& SDKPath, const str& Path, const str& OutPath,
                                              int32_t Size) {
  try {
    // The input path is made full; the output path goes through PrepareOutputFile instead.
    std::string params = local::ZipAlignParams(FullLocalPath(Path), PrepareOutputFile(OutPath), Size);
    return RunTool(FullLocalPath(SDKPath), params, "", true, false, 0, nullptr);
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
  }
  return false;
}

bool TLocalMethodsClient::StripDebug(const str& SDKPath, const str& Path, const str& OutPath) {
  try {
    // An empty OutPath passes an empty output to StripParams, and no output file is prepared.
    std::string out = OutPath.empty() ? std::string() : PrepareOutputFile(OutPath);
    std::string params = local::StripParams(FullLocalPath(Path), out);
    return RunTool(FullLocalPath(SDKPath), params, "", true, false, 0, nullptr);
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
  }
  return false;
}

bool TLocalMethodsClient::GenerateKeyPair(const str& SDKPath, const str& Alias, const str& KeyAlg, int32_t KeySize,
                                          const str& SigAlg, const str& Dname, const str& KeyPass,
                                          int32_t ValidDays, const str& KeyStore, const str& StorePass) {
  try {
    auto params = [&](const std::string& key, const std::string& store) {
      return local::KeyToolParams(Alias, KeyAlg, KeySize, SigAlg, Dname, key, ValidDays, FullLocalPath(KeyStore),
                                  store);
    };
    // The key password comes first here, the store password second, in the order KeyToolParams
    // takes them.
    return RunTool(FullLocalPath(SDKPath), params(KeyPass, StorePass), "", true, false, 0, nullptr,
                   params(local::Masked(KeyPass), local::Masked(StorePass)));
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
  }
  return false;
}

bool TLocalMethodsClient::CreateUWPPackageFile(const str& ToolPath, const str& PackageFile, const str& MapFile) {
  try {
    std::string params = local::MakeAppxParams(FullLocalPath(PackageFile), FullLocalPath(MapFile));
    return RunTool(FullLocalPath(ToolPath), params, "", true, false, 0, nullptr);
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
  }
  return false;
}

bool TLocalMethodsClient::SignUWPPackage(const str& ToolPath, const str& PackageFile, const str& CertificateFile,
                                         const str& DigestAlg, const str& Password) {
  try {
    // An empty password is never decoded. hasPassword tells SignToolParams whether to include one
    // at all.
    const bool hasPassword = !Password.empty();
    std::string password = hasPassword ? DecodeProtectedPassword(Password) : std::string();
    auto params = [&](const std::string& shownPassword) {
      return local::SignToolParams(FullLocalPath(PackageFile), FullLocalPath(CertificateFile), DigestAlg,
                                   hasPassword, shownPassword);
    };
    // As with jarsigner, the second parameter line differs only in the masked password.
    return RunTool(FullLocalPath(ToolPath), params(password), "", true, false, 0, nullptr,
                   params(local::Masked(password)));
  } catch (const std::exception& e) {
    SetError(e.what(), errcause::kRaised);
  }
  return false;
}
