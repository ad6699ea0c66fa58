#include "local/ToolCommands.h"

namespace local {

namespace {
std::string Q(const std::string& s) { return "\"" + s + "\""; }
}  // namespace

std::string Masked(const std::string& secret) { return secret.empty() ? secret : "***"; }

std::string AaptPackageParams(const std::string& srcDir, const std::string& classDir, const std::string& resDir,
                              const std::string& assetDir, const std::string& manifest, const std::string& basePath,
                              const std::string& outPath, bool debug) {
  std::string p = "package -f -M " + Q(manifest) + " -F " + Q(outPath) + " -I " + Q(basePath);
  if (!resDir.empty()) p += " -S " + Q(resDir);
  if (!assetDir.empty()) p += " -A " + Q(assetDir);
  if (debug) p += " --debug-mode --error-on-failed-insert";
  p += " " + Q(srcDir);
  if (!classDir.empty()) p += " " + Q(classDir);
  return p;
}

std::string JarSignerParams(const std::string& path, const std::string& alias, const std::string& keyStore,
                            const std::string& sigAlg, const std::string& digestAlg, const std::string& storePass,
                            const std::string& keyPass) {
  std::string p = "-keystore " + Q(keyStore) + " -storepass " + storePass + " -keypass " + keyPass;
  if (!sigAlg.empty()) p += " -sigalg " + sigAlg;
  if (!digestAlg.empty()) p += " -digestalg " + digestAlg;
  return p + " " + Q(path) + " " + Q(alias);
}

std::string ZipAlignParams(const std::string& path, const std::string& outPath, int32_t size) {
  return std::to_string(size) + " " + Q(path) + " " + Q(outPath);
}

std::string StripParams(const std::string& path, const std::string& outPath) {
  std::string p = "--strip-debug --strip-unneeded " + Q(path);
  if (!outPath.empty()) p += " -o " + Q(outPath);
  return p;
}

std::string KeyToolParams(const std::string& alias, const std::string& keyAlg, int32_t keySize,
                          const std::string& sigAlg, const std::string& dname, const std::string& keyPass,
                          int32_t validDays, const std::string& keyStore, const std::string& storePass) {
  return "-genkey -alias " + alias + " -keyalg " + keyAlg + " -keysize " + std::to_string(keySize) + " -sigalg " +
         sigAlg + " -dname " + dname + " -keypass " + keyPass + " -validity " + std::to_string(validDays) +
         " -keystore " + Q(keyStore) + " -storepass " + storePass;
}

std::string MakeAppxParams(const std::string& packageFile, const std::string& mapFile) {
  return "pack -f " + Q(mapFile) + " -p " + Q(packageFile);
}

std::string SignToolParams(const std::string& packageFile, const std::string& certificateFile,
                           const std::string& digestAlg, bool hasPassword, const std::string& password) {
  std::string p = "sign -f " + Q(certificateFile);
  if (hasPassword) p += " -p " + Q(password);
  return p + " -fd " + digestAlg + " " + Q(packageFile);
}

}  // namespace local
