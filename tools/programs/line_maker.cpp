// The line maker: compiles a line text of tones, noise and silence into a "VKP1" spoken line.
// Run by the build:
//   line_maker <line text> <out.vkp>
#include <cstdio>

#include "tools/makers/line_text.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: line_maker <line text> <out.vkp>\n");
    return 2;
  }
  try {
    const auto bytes = makers::compileLine(argv[1], makers::readFile(argv[1]));
    makers::writeFile(argv[2], bytes.data(), bytes.size());
  } catch (const makers::MakeError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
