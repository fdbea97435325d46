// The picture maker: paints each picture text into a "VKI1" library picture, or paints the
// window icon at 16, 32 and 64 pixels as C++ tables for the shell. Run by the build:
//   picture_maker <out folder> <picture text>...   writes <out folder>/<name>.vki each
//   picture_maker --icons <picture text> <out.cpp>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/makers/picture_text.h"

namespace {

std::string stem(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.substr(0, name.find('.'));
}

void icons(const std::string& path, const std::string& out) {
  const auto pictures = makers::readPictures(path, makers::readFile(path));
  if (pictures.size() != 1) throw makers::MakeError(path, 1, "the icon text holds one picture");
  std::string source =
      "// The window's icons, painted by the picture maker from the icon text; not edited by "
      "hand.\n#include \"tools/icons.h\"\n\nnamespace zoket {\n";
  for (int side : {16, 32, 64}) {
    const auto texels = makers::paint(pictures[0].layers, side, side);
    source += "\nconst unsigned char kIcon" + std::to_string(side) + "[" +
              std::to_string(texels.size()) + "] = {";
    for (std::size_t i = 0; i < texels.size(); ++i) {
      source += (i % 24 == 0 ? "\n" : "") + std::to_string(texels[i]) + ",";
    }
    source += "\n};\n";
  }
  source += "\n}  // namespace zoket\n";
  makers::writeFile(out, source.data(), source.size());
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::strcmp(argv[1], "--icons") == 0) {
      icons(argv[2], argv[3]);
      return 0;
    }
    if (argc < 3) {
      std::fprintf(
          stderr,
          "usage: picture_maker <out folder> <picture text>... | --icons <text> <out.cpp>\n");
      return 2;
    }
    for (int i = 2; i < argc; ++i) {
      const std::string path = argv[i];
      const auto pictures = makers::readPictures(path, makers::readFile(path));
      if (pictures.size() != 1 || pictures[0].name != stem(path)) {
        throw makers::MakeError(path, 1, "a picture text holds one picture named as its file");
      }
      const auto bytes = makers::writePicture(pictures[0]);
      makers::writeFile(std::string(argv[1]) + "/" + pictures[0].name + ".vki", bytes.data(),
                        bytes.size());
    }
  } catch (const makers::MakeError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
