/*
 * Builds the parameter text of each SDK tool's command line as one string, which follows the
 * quoted tool path that RunTool puts in front. Path values are wrapped in double quotes by Quoted.
 * Algorithms, aliases, sizes and passwords are appended as given. Optional switches appear only
 * when their value is not empty or their flag is set. Masked gives the text a caller can use in a
 * shown command line in place of a password.
 */
#include "local/ToolCommands.h"

namespace local {

// The text goes between the quotes as it is, with nothing escaped.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

std::string Masked(const std::string& secret) { return secret.empty() ? secret : "***"; }

std::string AaptPackageParams(const std::string& srcDir, const std::string& classDir, const std::string& resDir,
                              const std::string& assetDir, const std::string& manifest, const std::string& basePath,
                              const std::string& outPath, bool debug) {
  // Example: manifest "m.xml", outPath "o.apk" and basePath "a.jar" start the text as package -f
  // -M "m.xml" -F "o.apk" -I "a.jar". The source dir follows all options, then the class dir if
  // one is given.
  std::string p = "package -f -M " + Quoted(manifest) + " -F " + Quoted(outPath) + " -I " + Quoted(basePath);
  if (!resDir.empty()) p += " -S " + Quoted(resDir);
  if (!assetDir.empty()) p += " -A " + Quoted(assetDir);
  if (debug) p += " --debug-mode --error-on-failed-insert";
  p += " " + Quoted(srcDir);
  if (!classDir.empty()) p += " " + Quoted(classDir);
  return p;
}

std::string JarSignerParams(const std::string& path, const std::string& alias, const std::string& keyStore,
                            const std::string& sigAlg, const std::string& digestAlg, const std::string& storePass,
                            const std::string& keyPass) {
  std::string p = "-keystore " + Quoted(keyStore) + " -storepass " + storePass + " -keypass " + keyPass;
  if (!sigAlg.empty()) p += " -sigalg " + sigAlg;
  if (!digestAlg.empty()) p += " -digestalg " + digestAlg;
  // The signed file and the alias come last, after every option.
  return p + " " + Quoted(path) + " " + Quoted(alias);
}

std::string ZipAlignParams(const std::string& path, const std::string& outPath, int32_t size) {
  // The size leads, e.g. 4 with "in.apk" and "out.apk" gives 4 "in.apk" "out.apk".
  return std::to_string(size) + " " + Quoted(path) + " " + Quoted(outPath);
}

std::string StripParams(const std::string& path, const std::string& outPath) {
  std::string p = "--strip-debug --strip-unneeded " + Quoted(path);
  if (!outPath.empty()) p += " -o " + Quoted(outPath);
  return p;
}

std::string KeyToolParams(const std::string& alias, const std::string& keyAlg, int32_t keySize,
                          const std::string& sigAlg, const std::string& dname, const std::string& keyPass,
                          int32_t validDays, const std::string& keyStore, const std::string& storePass) {
  return "-genkey -alias " + alias + " -keyalg " + keyAlg + " -keysize " + std::to_string(keySize) + " -sigalg " +
         sigAlg + " -dname " + dname + " -keypass " + keyPass + " -validity " + std::to_string(validDays) +
         " -keystore " + Quoted(keyStore) + " -storepass " + storePass;
}

std::string MakeAppxParams(const std::string& packageFile, const std::string& mapFile) {
  return "pack -f " + Quoted(mapFile) + " -p " + Quoted(packageFile);
}

std::string SignToolParams(const std::string& packageFile, const std::string& certificateFile,
                           const std::string& digestAlg, bool hasPassword, const std::string& password) {
  std::string p = "sign -f " + Quoted(certificateFile);
  // The -p switch follows hasPassword, not the password's text, so an empty decoded password still
  // gives -p "".
  if (hasPassword) p += " -p " + Quoted(password);
  return p + " -fd " + digestAlg + " " + Quoted(packageFile);
}

}  // namespace local
