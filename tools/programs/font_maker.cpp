// The font maker: turns a TrueType face and a character set into a "VKF1" font. Run by the
// build:
//   font_maker <face.ttf> <character set text> <out.vkf>
//   font_maker --mark <bold face.ttf> <out.cpp>       (the system's mark, as engine tables)
#include <cstdio>
#include <string>

#include "tools/makers/font_face.h"

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--mark") {
    try {
      const auto art = makers::makeMark(argv[2], makers::readBytes(argv[2]));
      const std::string source = makers::writeMarkTables(art);
      makers::writeFile(argv[3], source.data(), source.size());
    } catch (const makers::MakeError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: font_maker <face.ttf> <character set> <out.vkf>\n"
                 "       font_maker --mark <bold face.ttf> <out.cpp>\n");
    return 2;
  }
  try {
    const auto set = makers::readCharacterSet(argv[2], makers::readFile(argv[2]));
    const auto font = makers::makeFont(argv[1], makers::readBytes(argv[1]), set);
    makers::writeFile(argv[3], font.data(), font.size());
  } catch (const makers::MakeError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
