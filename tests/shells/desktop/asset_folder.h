// An asset folder for the shell's tests: the four built-in models as small valid model
// files, and optionally the fonts' and typefaces' files, written into a folder of the test's.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "tools/makers/picture_text.h"
#include "tools/writers/bundle_writer.h"
#include "tools/writers/model_writer.h"

namespace zoket::testing {

inline bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// An asset pack holding one 2 x 2 library picture "red", opaque red, written into the folder;
// its path, or empty when it could not be written.
inline std::string redPicturePack(const std::filesystem::path& folder) {
  makers::Picture red;
  red.name = "red";
  red.width = red.height = 2;
  makers::Layer solid;
  solid.a[0] = 255;
  red.layers = {solid};
  const std::string pack = (folder / "red.vkl").string();
  return writeFile(pack, writers::writeBundle({{"red", makers::writePicture(red)}})) ? pack : "";
}

inline std::vector<std::uint8_t> triangleModel() {
  writers::ModelSpec spec;
  spec.height = 1024;
  for (int i = 0; i < 3; ++i) {
    vk::Vertex v;
    v.x = static_cast<vk::i16>(i == 1 ? 512 : 0);
    v.y = static_cast<vk::i16>(i == 2 ? 512 : 0);
    v.r = v.g = v.b = 200;
    spec.vertices.push_back(v);
  }
  spec.triangles.push_back({0, 1, 2, 0});
  spec.bones.push_back(writers::ModelBone{-1, {0, 0, 0, 4096}, {0, 0, 0}, "root"});
  return writers::writeModel(spec);
}

// A fresh folder under the test's temporary folder holding the four models; `typeface` adds
// a regular typeface file of four bytes, which the pages refuse as a face (tests that want
// pages copy the real file).
inline std::string assetFolder(const std::string& name, bool typeface = false) {
  // One folder per process: ctest runs tests, and other trees, side by side.
  const std::filesystem::path folder =
      std::filesystem::path(::testing::TempDir()) / (name + "-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::vector<std::uint8_t> model = triangleModel();
  for (const char* file : {"cat.vkm", "hearth.vkm", "nook.vkm", "field.vkm"}) {
    writeFile((folder / file).string(), model);
  }
  if (typeface) writeFile((folder / "ClearSans-Regular.ttf").string(), {0, 1, 0, 0});
  return folder.string();
}

}  // namespace zoket::testing
