// The bundle maker: gathers asset files into one "VKL1" bundle, each asset named by its file's
// name without the folder and extension. Run by the build:
//   bundle_maker <out.vkl> <most assets> <file>...
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "engine/core/hash.h"
#include "tools/makers/text_lines.h"
#include "tools/writers/bundle_writer.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bundle_maker <out.vkl> <most assets> <file>...\n");
    return 2;
  }
  try {
    const long most = std::stol(argv[2]);
    if (argc - 3 > most) {
      throw makers::MakeError(
          argv[1], 0, std::to_string(argc - 3) + " assets, more than " + std::to_string(most));
    }
    std::vector<std::string> names;
    std::vector<writers::AssetRow> rows;
    std::set<std::uint32_t> hashes;
    names.reserve(argc);
    for (int i = 3; i < argc; ++i) {
      const std::string path = argv[i];
      const std::size_t slash = path.find_last_of('/');
      std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
      names.push_back(name.substr(0, name.find('.')));
      if (!hashes.insert(vk::fnv1a(names.back())).second) {
        throw makers::MakeError(path, 0, "a second asset named " + names.back());
      }
      rows.push_back({names.back(), makers::readBytes(path)});
    }
    const writers::Bytes bundle = writers::writeBundle(rows);
    makers::writeFile(argv[1], bundle.data(), bundle.size());
  } catch (const makers::MakeError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bundle_maker: %s\n", e.what());
    return 1;
  }
  return 0;
}
