// Bank feeding: names that could leave the bank folder are never made into paths, and a bank
// that failed stays wanted but is not asked for again.
#include "shells/desktop/midi/bank_feeder.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>

#include "engine/sound/engine.h"
#include "engine/sound/setup.h"

namespace zoket {

namespace {

constexpr size_t kReadPiece = 64 * 1024;
// The largest bank the engine reads (2 GiB less a byte).
constexpr std::uint64_t kMaxBankBytes = 0x7FFFFFFF;

bool safeName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find("..") == std::string::npos;
}

}  // namespace

BankFeeder::BankFeeder(vk::sound::Engine& engine, Environment environment)
    : engine_(engine), environment_(std::move(environment)) {}

BankFeeder::~BankFeeder() {
  join();
}

void BankFeeder::join() {
  for (std::thread& t : loaders_) {
    if (t.joinable()) t.join();
  }
  loaders_.clear();
}

void BankFeeder::feed() {
  const char* folder = environment_("ZOKET_BANKS");
  if (folder == nullptr) return;
  char names[kAskAtOnce][vk::sound::kBankNameSize];
  const int count = engine_.wantedBanks(names, kAskAtOnce);
  for (int i = 0; i < count; ++i) {
    const std::string name(names[i]);
    if (!safeName(name)) continue;
    bool seen = false;
    for (const std::string& a : asked_) seen = seen || a == name;
    if (seen) continue;
    asked_.push_back(name);
    loaders_.emplace_back(&BankFeeder::load, &engine_, name,
                          std::string(folder) + "/" + name + ".sf2");
  }
}

void BankFeeder::load(vk::sound::Engine* engine, std::string name, std::string path) {
  std::vector<unsigned char> bytes;
  bool tooLarge = false;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    // A bank past the largest the engine reads is refused from its size, before any of it is
    // read; one that grows while it is read stops there all the same.
    struct stat about {};
    tooLarge = ::fstat(::fileno(file), &about) == 0 &&
               static_cast<std::uint64_t>(about.st_size) > kMaxBankBytes;
    std::unique_ptr<unsigned char[]> piece(new unsigned char[kReadPiece]);
    while (!tooLarge) {
      const size_t n = std::fread(piece.get(), 1, kReadPiece, file);
      if (bytes.size() + n > kMaxBankBytes) {
        tooLarge = true;
        break;
      }
      bytes.insert(bytes.end(), piece.get(), piece.get() + n);
      if (n < kReadPiece) break;
    }
    std::fclose(file);
  }
  if (tooLarge) {
    std::fprintf(stderr, "music: the bank %s is larger than 2 GiB\n", name.c_str());
    return;
  }
  if (!bytes.empty() && engine->loadBank(name.c_str(), bytes.data(), bytes.size())) return;
  std::fprintf(stderr, "music: no bank %s in ZOKET_BANKS\n", name.c_str());
}

}  // namespace zoket
