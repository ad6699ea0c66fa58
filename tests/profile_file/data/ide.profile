<?xml version="1.0" encoding="utf-8"?>
<Project xmlns="http://schemas.microsoft.com/developer/msbuild/2003" DefaultTargets="">
  <PropertyGroup>
    <Profile_platform>iOSDevice64</Profile_platform>
    <Profile_host>mac-build.example</Profile_host>
    <Profile_port>64212</Profile_port>
    <Profile_sdkname>iPhoneOS17.0.sdk</Profile_sdkname>
    <Profile_displayname>iPhoneOS 17.0</Profile_displayname>
    <Profile_version>17.0</Profile_version>
    <Profile_DTPlatformBuild>21A326</Profile_DTPlatformBuild>
    <Profile_DTXcodeBuild>15A240d</Profile_DTXcodeBuild>
    <Profile_sysroot>$(QWSPROFILESDIR)\mac1</Profile_sysroot>
    <Profile_remotepath>/Users/dev/remote</Profile_remotepath>
    <Profile_frameworkroot>/System/Library/Frameworks</Profile_frameworkroot>
    <Profile_includepath>/usr/include</Profile_includepath>
    <Profile_librarypath>/usr/lib</Profile_librarypath>
    <Profile_startupobj>crt1.o</Profile_startupobj>
    <Profile_endcodeobj>crtend.o</Profile_endcodeobj>
    <Profile_startupobjS>crt1S.o</Profile_startupobjS>
    <Profile_endcodeobjS>crtendS.o</Profile_endcodeobjS>
    <NDKArmLinuxAndroidFile>C:\ndk\arm-linux-androideabi-ld.exe</NDKArmLinuxAndroidFile>
    <NDKArmLinuxAndroidStripFile>C:\ndk\arm-linux-androideabi-strip.exe</NDKArmLinuxAndroidStripFile>
    <NDKApiPath>C:\ndk\platforms\android-21</NDKApiPath>
    <NDKBasePath>C:\ndk</NDKBasePath>
    <NDKGdbServerPath>C:\ndk\gdbserver</NDKGdbServerPath>
    <SDKZipAlignPath>C:\sdk\zipalign.exe</SDKZipAlignPath>
    <SDKAndroidPath>C:\sdk\android.bat</SDKAndroidPath>
    <SDKAdbPath>C:\sdk\adb.exe</SDKAdbPath>
    <SDKAaptPath>C:\sdk\aapt.exe</SDKAaptPath>
    <SDKApiLevelPath>C:\sdk\platforms\android-33</SDKApiLevelPath>
    <JDKPath>C:\jdk</JDKPath>
    <JDKJarsignerPath>C:\jdk\bin\jarsigner.exe</JDKJarsignerPath>
    <JDKKeyToolPath>C:\jdk\bin\keytool.exe</JDKKeyToolPath>
    <OrloNDKLibraryPath>C:\ndk\orlo\lib</OrloNDKLibraryPath>
    <CobaltNDKLibraryPath>C:\ndk\cobalt\lib</CobaltNDKLibraryPath>
    <GnuSTLVersion>4.9</GnuSTLVersion>
    <SDKBasePath>C:\winsdk</SDKBasePath>
    <MakeAppxPath>C:\winsdk\makeappx.exe</MakeAppxPath>
    <SignToolPath>C:\winsdk\signtool.exe</SignToolPath>
    <MakeCertPath>C:\winsdk\makecert.exe</MakeCertPath>
    <Pvk2pfxPath>C:\winsdk\pvk2pfx.exe</Pvk2pfxPath>
    <Profile_password>4189D3111290B34866846669DA78892E</Profile_password>
  </PropertyGroup>
  <ItemGroup>
    <Profile Include="\Users\dev\data">
      <FileMask>*.plist</FileMask>
      <SubDirs>True</SubDirs>
      <DestDir>data</DestDir>
    </Profile>
    <ProfileInclude Include="\usr\include">
      <FileMask>*.h</FileMask>
      <SubDirs>True</SubDirs>
      <DestDir>inc</DestDir>
    </ProfileInclude>
    <ProfileInclude Include="\usr\local\include">
      <FileMask>*</FileMask>
      <SubDirs>False</SubDirs>
    </ProfileInclude>
    <ProfileLibrary Include="\usr\lib">
      <FileMask>*.dylib</FileMask>
      <SubDirs>False</SubDirs>
      <DestDir>lib</DestDir>
    </ProfileLibrary>
    <ProfileFramework Include="\System\Library\Frameworks">
      <Name>Foundation</Name>
      <AllFiles>True</AllFiles>
      <Flags>weak</Flags>
    </ProfileFramework>
  </ItemGroup>
</Project>
