#pragma once
// A content folder with asset packages, for the loader, ResManager and pack tests: the game
// "mainshell" with the bundle "common" (UI/Common/**) and the bundle "ui_boot" (UI/Boot/**),
// which depends on "common", plus one loose script. Every asset kind has one asset.

#include <filesystem>
#include <map>
#include <string>

#include "support/files.h"

namespace kiln::test {

// A 4×3 RGBA PNG; the pixel at (x, y) is (60x, 100y, 200, 255).
inline const std::string& SamplePng() {
    static const std::string png(
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00"
        "\x00\x03\x08\x06\x00\x00\x00\xb4\xf4\xae\xc6\x00\x00\x00\x29\x49\x44\x41\x54\x78\xda\x15"
        "\xc8\x31\x01\x00\x30\x0c\xc3\x30\x03\x1b\x9c\x82\x08\xb0\x80\x28\xab\xcd\x3b\xf4\x08\xd8"
        "\x7b\x14\x55\x30\x86\xa2\xce\x8f\x35\x14\x55\x0f\xb2\x29\x1e\x3d\xd8\x74\x10\x32\x00\x00"
        "\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
        98);
    return png;
}

// Asset path → bytes of the sample's packed assets.
inline std::map<std::string, std::string> SampleAssets() {
    return {
        {"mainshell/UI/Common/Atlas.png", SamplePng()},
        {"mainshell/UI/Common/Atlas.png.meta", R"({"pivot": [0, 1], "border": [1, 1, 1, 0]})"},
        {"mainshell/UI/Common/Clip.shader",
         R"({"name": "UI/Clip", "properties": {"_ClipWeight": "Float", "_MainTex": "Texture"}})"},
        {"mainshell/UI/Common/Clip.mat",
         R"({"shader": "UI/Clip", "properties": {"_ClipWeight": 0.5, "_Color": [1, 0, 0, 1],)"
         R"( "_MainTex": "mainshell/UI/Common/Atlas.png"}})"},
        {"mainshell/UI/Boot/Hello.txt", "hello boot"},
        {"mainshell/UI/Boot/Config.json", R"({"a": 1})"},
        {"mainshell/UI/Boot/BootLoading.prefab", R"({"name": "BootLoading", "active": false})"},
        {"mainshell/UI/Boot/Click.wav", std::string("RIFF\0\0\0\0WAVE", 12)},
        {"mainshell/UI/Boot/Data.bin", std::string("\x01\x02\x00\x03", 4)},
    };
}

// Writes the sample content folder (manifest, packed assets, a loose script) into `folder`.
inline void WriteSampleContent(const std::filesystem::path& folder) {
    WriteFile(folder / "packages.json", R"({"packages": [{"gameName": "mainshell",
        "version": "1.0.0", "bundles": [
          {"name": "ui_boot", "paths": ["UI/Boot/**"], "dependencies": ["common"]},
          {"name": "common", "paths": ["UI/Common"]}]}]})");
    for (const auto& [path, bytes] : SampleAssets()) {
        WriteFile(folder / path, bytes);
    }
    WriteFile(folder / "mainshell/Main.lua", "return {}\n");
}

}  // namespace kiln::test
