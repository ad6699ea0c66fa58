<?xml version="1.0" encoding="utf-8"?>
<Project xmlns="http://schemas.microsoft.com/developer/msbuild/2003" DefaultTargets="">
  <PropertyGroup>
    <Profile_host>before-failure</Profile_host>
    <Profile_sdkname><Inner>text</Inner></Profile_sdkname>
    <Profile_version>after-failure</Profile_version>
  </PropertyGroup>
  <ItemGroup>
    <Profile Include="\x">
      <FileMask>*</FileMask>
    </Profile>
  </ItemGroup>
</Project>
