<?xml version="1.0" encoding="utf-8"?>
<Project xmlns="http://schemas.microsoft.com/developer/msbuild/2003" DefaultTargets="">
  <PropertyGroup>
    <Profile_host>first-host</Profile_host>
    <Unknown_element>dropped</Unknown_element>
  </PropertyGroup>
  <ItemGroup>
    <ProfileInclude Include="\a">
      <FileMask>*.h</FileMask>
      <SubDirs>true</SubDirs>
    </ProfileInclude>
  </ItemGroup>
  <PropertyGroup>
    <Profile_host>second-host</Profile_host>
    <Profile_port>1234</Profile_port>
  </PropertyGroup>
  <ItemGroup>
    <ProfileInclude Include="\b">
      <FileMask>*.hpp</FileMask>
      <SubDirs>0</SubDirs>
    </ProfileInclude>
  </ItemGroup>
</Project>
