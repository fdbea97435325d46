// The model maker: compiles a model text into a "VKM1" model file. Run by the build:
//   model_maker <model text> <out.vkm>
#include <cstdio>
#include <string>

#include "tools/makers/model_text.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: model_maker <model text> <out.vkm>\n");
    return 2;
  }
  try {
    const auto bytes = makers::compileModel(argv[1], makers::readFile(argv[1]));
    makers::writeFile(argv[2], bytes.data(), bytes.size());
  } catch (const makers::MakeError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
