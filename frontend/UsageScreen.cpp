// The usage screen of -? and --help.
#include "frontend/UsageScreen.h"

#include <iterator>

#include "common/Text.h"

namespace {

// One text per option, in screen order. "\r\n" inside a text is a line break.
const char* const kUsageTexts[] = {
    // 1
    "Usage: tdclient [<options>] ProfileName",
    // 2
    "where <options> include:",
    // 3
    "  -h<name> or --host=<name>\r\n"
    "      Specify the name or IP address of the remote/host machine running the\r\n"
    "      Tandem Server",
    // 4
    "  -p<number> or --port=<number>\r\n"
    "      Specify the port the Tandem Server is configured for. Default\r\n"
    "      to %d",
    // 5
    "  -m<platform> or --platform=<platform>\r\n"
    "      Specify the target platform. Possible values are \"%s\", \"%s\",\r\n"
    "      \"%s\", \"%s\"",
    // 6
    "  -a<file/dir> or --add=<file/dir>\r\n"
    "      Add file/dir to the list of items to be cached. You may specify multiple\r\n"
    "      file/dir separated with ';'. You may also use this option more than once.\r\n"
    "      File/dir can include wildcard characters (e.g. --add=c:\\abc\\**\\*.* where\r\n"
    "      ** indicates to include all sub-directories of abc)",
    // 7
    "  -ai<file/dir> or --addinclude=<file/dir>\r\n"
    "      Add include file/dir to the list of items to be cached. You may specify\r\n"
    "      multiple file/dir separated with ';'. You may also use this option\r\n"
    "      more than once.\r\n"
    "      File/dir can include wildcard characters (e.g. --addinclude=c:\\abc\\**\\*.*\r\n"
    "      where ** indicates to include all sub-directories of abc)",
    // 8
    "  -al<file/dir> or --addlibrary=<file/dir>\r\n"
    "      Add library file/dir to the list of items to be cached. You may specify\r\n"
    "      multiple file/dir separated with ';'. You may also use this option more\r\n"
    "      than once.\r\n"
    "      File/dir can include wildcard characters (e.g. --addlibrary=c:\\abc\\**\\*.*\r\n"
    "      where ** indicates to include all sub-directories of abc)",
    // 9
    "  -af<dir>[,*] or --addframework=<dir>[,*]\r\n"
    "      Add framework files to the list of items to be cached. You may specify\r\n"
    "      multiple dir separated with ';'. You may also use this option more than\r\n"
    "      once",
    // 10
    "  -g<file/dir>[,<destdir>] or --get=<file/dir>[,<destdir>]\r\n"
    "      Copy file/dir from the remote/host machine running the Tandem\r\n"
    "      Server. You may specify multiple file/dir,destdir separated with ';'.\r\n"
    "      You may also use this option more than once.\r\n"
    "      File/dir can include wildcard characters (e.g. --add=c:\\abc\\**\\*.* where\r\n"
    "      ** indicates to include all sub-directories of abc)",
    // 11
    "  -u<file/dir>[,<destdir>][,<flags>][,<destname>] or\r\n"
    "  --put=<file/dir>[,<destdir>][,<flags>][,<destname>]\r\n"
    "      Copy file/dir to the remote/host machine running the Tandem\r\n"
    "      Server. You may specify multiple file/dir,destdir,flag,destname separated\r\n"
    "      with ';'. You may also use this option more than once. Possible flags\r\n"
    "      values are \"0\", \"1\", \"2\", \"3\", \"5\" where 0 for normal file, 1 for\r\n"
    "      runnable file, 2 for archive file, 3 for executable file, and 5 for\r\n"
    "      script file.\r\n"
    "      File/dir can include wildcard characters (e.g. --put=c:\\abc\\**\\*.* where\r\n"
    "      ** indicates to include all sub-directories of abc)",
    // 12
    "  -U<file>[,<destdir>][,<destname>] or --Put=<file>[,<destdir>][,<destname>]\r\n"
    "      Copy file on the remote/host machine running the Tandem\r\n"
    "      Server. You may specify multiple file/dir,destdir,destname separated\r\n"
    "      with ';'. You may also use this option more than once.",
    // 13
    "  -r<file/dir> or --remove=<file/dir>\r\n"
    "      Remove file/dir from the list of items to be cached locally. You may\r\n"
    "      specify multiple file/dir separated with ';'. You may also use this\r\n"
    "      option more than once.\r\n"
    "      File/dir can include wildcard characters (e.g. --remove=c:\\abc\\**\\*.*\r\n"
    "      where ** indicates to include all sub-directories of abc)",
    // 14
    "  -R<file/dir> or --Remove=<file/dir>\r\n"
    "      Remove file/dir from the remote/host machine running the Tandem\r\n"
    "      Server. You may specify multiple file/dir separated with ';'.\r\n"
    "      You may also use this option more than once.\r\n"
    "      File/dir can include wildcard characters (e.g. --Remove=c:\\abc\\**\\*.*\r\n"
    "      where ** indicates to include all sub-directories of abc)",
    // 15
    "  -C<dir>,<listfile> or --Clean=<dir>,<listfile>\r\n"
    "      Remove files in directory and all sub-directories of <dir> that are\r\n"
    "      not listed in file <listfile> from the remote/host machine running the\r\n"
    "      Tandem Server. You may use this option more than once",
    // 16
    "  -l or --local\r\n"
    "      Update and display information about the specified Profile without\r\n"
    "      initiating a connection to the Tandem Server",
    // 17
    "  -s<dir> or --sysroot=<dir>\r\n"
    "      Indicate the local directory where the remote files will be cached.\r\n"
    "      Default to %USERPROFILE%\\Documents\\Quillwork\\Profiles\\<ProfileName>",
    // 18
    "  -t<number> or --timeout=<number>\r\n"
    "      Specify the timeout in seconds when connecting to the Tandem\r\n"
    "      Server. Default to 0 second",
    // 19
    "  -e<number> or --error=<number>\r\n"
    "      Stop copy after n errors. Default to 20 errors",
    // 20
    "  -k or --keep\r\n"
    "      Keep files whose source time is different than the destination time",
    // 21
    "  -pw<text> or --password=<text>\r\n"
    "      Specify the login password for the Tandem Server",
    // 22
    "  -pk<text> or --passkey=<text>\r\n"
    "      Specify the login password (encrypted) for the Tandem Server",
    // 23
    "  -pf<file> or --passfile=<file>\r\n"
    "      Specify the login passfile for the Tandem Server",
    // 24
    "  -c<path>,<certificate>[,<entitlement>] or\r\n"
    "  --codesign=<path>,<certificate>[,<entitlement>]\r\n"
    "      CodeSign application with certificate on the remote machine running the\r\n"
    "      Tandem Server",
    // 25
    "  -i<path>,<outpath>,<certificate>,<profile>,<type> or\r\n"
    "  --ipa=<path>,<outpath>,<certificate>,<profile>,<type>\r\n"
    "      Create application .ipa file with certificate and provisioning profile\r\n"
    "      on the remote machine running the Tandem Server. Possible\r\n"
    "      type values are \"1\", \"2\" where 1 for ad-hoc and 2 for app-store",
    // 26
    "  -ii<path>,<deviceid> or --installipa=<path>,<deviceid>\r\n"
    "      Install .ipa file in the device on the remote machine running the\r\n"
    "      Tandem Server",
    // 27
    "  -pb<path>,<installpath>,<outpath>,<certificate> or\r\n"
    "  --productbuild=<path>,<installpath>,<outpath>,<certificate>\r\n"
    "      Create application .pkg file with certificate on the remote machine\r\n"
    "      running the Tandem Server",
    // 28
    "  -ap<sdkpath>,<srcdir>,[<classdir>],[<resdir>],[<assetdir>],<manifest>\r\n"
    "    ,<basepath>,<outpath>[,<debug>] or\r\n"
    "  --aaptpackage=<sdkpath>,<srcdir>,[<classdir>],[<resdir>],[<assetdir>]\r\n"
    "    ,<manifest>,<basepath>,<outpath>[,<debug>]\r\n"
    "      Create application .apk file from files in the specified srcdir",
    // 29
    "  -j<sdkpath>,<path>,<alias>,<keystore>,[<sign>],[<digest>],<storepass>\r\n"
    "    ,<keypass> or\r\n"
    "  --jarsign=<sdkpath>,<path>,<alias>,<keystore>,[<sign>],[<digest>],<storepass>\r\n"
    "    ,<keypass>\r\n"
    "      JarSign application with the specified keystore",
    // 30
    "  -z<sdkpath>,<path>,<outpath>[,<size>] or \r\n"
    "  --zipalign=<sdkpath>,<path>,<outpath>[,<size>]\r\n"
    "      Align application with the specified alignment size. Default to 4",
    // 31
    "  -sd<sdkpath>,<path>[,<outpath>] or --stripdebug=<sdkpath>,<path>[,<outpath>]\r\n"
    "      Remove all debugging symbols",
    // 32
    "  -un<path1>,<path2>,<outpath> or --universal=<path1>,<path2>,<outpath>[,1]\r\n"
    "      Create multi architecture file on the remote machine running the\r\n"
    "      Tandem Server. If '1' is not specified, <path1> and <path2>\r\n"
    "      will be removed",
    // 33
    "  -u8 or --utf8encode\r\n"
    "      Write error and output text in UTF8 format",
    // 34
    "  -v or --verbose\r\n"
    "      Print out the files processed",
    // 35
    "  -up<makeappxpath>,<package>,<mapfile> or\r\n"
    "  --uwppackaging=<makeappxpath>,<package>,<mapfile>\r\n"
    "      Create Universal Windows Platform package, .appx file, using files\r\n"
    "      listed in the mapfile",
    // 36
    "  -us<signtoolpath>,<package>,<certificate>,[<password>],<digest> or\r\n"
    "  --uwpsigning=<signtoolpath>,<package>,<certificate>,[<password>],<digest>\r\n"
    "      Sign Universal Windows Platform package with the specified certificate",
    // 37
    "  -? or --help\r\n"
    "      Print this help screen",
};

}  // namespace

std::vector<std::string> UsageScreenTexts() {
  // The vector holds its own copies, so formatting replaces entries without touching the constant
  // table.
  std::vector<std::string> texts(std::begin(kUsageTexts), std::end(kUsageTexts));
  // Only two texts hold printf placeholders, so only they are formatted; every other text keeps
  // its percent signs as written, which is why the sysroot text shows %USERPROFILE% unchanged.
  // Index 3 is the text marked 4, since the marks count from one; its %d takes kUsageDefaultPort,
  // so its last line ends "to 64211".
  texts[3] = text::Format(kUsageTexts[3], kUsageDefaultPort);
  // Index 4 is the text marked 5; its four %s take the platform names in the order they appear in
  // the sentence. Reordering the table, or adding a placeholder to any other text, means changing
  // these indexes.
  texts[4] = text::Format(kUsageTexts[4], "Win32", "OSX32", "Win64", "Linux64");
  return texts;
}

// Each text goes out in one call, so the "\r\n" breaks inside a text reach the writer within a
// single line. With 37 texts the writer receives 39 calls: the usage line, an empty line, the
// other 36 texts, then a closing empty line.
void WriteUsageScreen(const TLineWriter& writeLine) {
  std::vector<std::string> texts = UsageScreenTexts();
  for (size_t i = 0; i < texts.size(); ++i) {
    writeLine(texts[i]);
    // Only after index 0, the usage line, so the option list is set apart from it.
    if (i == 0) writeLine(std::string());
  }
  writeLine(std::string());
}
