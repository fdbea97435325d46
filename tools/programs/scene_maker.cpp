// The scene maker: compiles the built-in scene texts named by a list into the engine's
// built-in tables (C++). Run by the build:
//   scene_maker <list> <folder of scene texts> <out.cpp> [<folder for .vks copies>]
#include <cstdio>
#include <string>

#include "tools/makers/scene_text.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: scene_maker <list> <scene folder> <out.cpp> [<vks folder>]\n");
    return 2;
  }
  try {
    const std::string listPath = argv[1];
    const makers::SceneList list = makers::readSceneList(listPath, makers::readFile(listPath));
    std::vector<makers::CompiledScene> scenes;
    for (const std::string& name : list.scenes) {
      const std::string path = std::string(argv[2]) + "/" + name + ".scene";
      makers::CompiledScene scene = makers::compileScene(path, makers::readFile(path));
      if (scene.name != name)
        throw makers::MakeError(path, 1, "the scene is named " + scene.name + ", not " + name);
      if (argc == 5) {
        const std::string out = std::string(argv[4]) + "/" + name + ".vks";
        makers::writeFile(out, scene.bytes.data(), scene.bytes.size());
      }
      scenes.push_back(std::move(scene));
    }
    const std::string source = makers::writeTables(list, scenes);
    makers::writeFile(argv[3], source.data(), source.size());
  } catch (const makers::MakeError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
