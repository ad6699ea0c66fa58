<?xml version="1.0" encoding="utf-8"?>
<Settings>
  <PropertyGroup>
    <Profile_host>never-read</Profile_host>
  </PropertyGroup>
</Settings>
