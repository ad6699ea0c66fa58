// The parameters of the SDK tools' command lines, built from paths that are
// already normalised. Values that are not paths are inserted as given, without
// quotes: a caller that needs quotes supplies them.
#pragma once

#include <cstdint>
#include <string>

namespace local {

// The text in double quotes, as a command line's parameter.
std::string Quoted(const std::string& s);

// A password as a printed command line shows it: "***", or nothing when it is
// empty (so the shown line still tells a missing password from a given one).
std::string Masked(const std::string& secret);

std::string AaptPackageParams(const std::string& srcDir, const std::string& classDir, const std::string& resDir,
                              const std::string& assetDir, const std::string& manifest, const std::string& basePath,
                              const std::string& outPath, bool debug);
std::string JarSignerParams(const std::string& path, const std::string& alias, const std::string& keyStore,
                            const std::string& sigAlg, const std::string& digestAlg, const std::string& storePass,
                            const std::string& keyPass);
std::string ZipAlignParams(const std::string& path, const std::string& outPath, int32_t size);
std::string StripParams(const std::string& path, const std::string& outPath);
std::string KeyToolParams(const std::string& alias, const std::string& keyAlg, int32_t keySize,
                          const std::string& sigAlg, const std::string& dname, const std::string& keyPass,
                          int32_t validDays, const std::string& keyStore, const std::string& storePass);
std::string MakeAppxParams(const std::string& packageFile, const std::string& mapFile);
// hasPassword: a password was given (the decoded one may still be empty).
std::string SignToolParams(const std::string& packageFile, const std::string& certificateFile,
                           const std::string& digestAlg, bool hasPassword, const std::string& password);

}  // namespace local
