// The save-slot files: where they live, how records are appended and replaced so that a
// crash never leaves half a record standing, and their replay in the order the suite needs.
#include "shells/desktop/kept.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/bytes.h"
#include "shells/desktop/whole_file.h"

namespace zoket {

namespace {

constexpr std::uint32_t kBundle = vk::magicOf("VKL1");
constexpr std::uint32_t kReferences = vk::magicOf("VKR1");
constexpr std::uint32_t kOperations = vk::magicOf("VKO1");
constexpr std::uint32_t kScene = vk::magicOf("VKS1");

// A buffer the suite may read as 4-byte words: rounded up and zero-filled.
struct Aligned {
  std::unique_ptr<std::uint32_t[]> words;
  std::size_t length = 0;
  Aligned(const std::uint8_t* bytes, std::size_t size)
      : words(new std::uint32_t[(size + 3) / 4 + 1]()), length(size) {
    std::memcpy(words.get(), bytes, size);
  }
  const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(words.get()); }
};

bool readWhole(const std::string& path, std::vector<std::uint8_t>& out) {
  out.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::uint8_t piece[65536];
  for (;;) {
    const std::size_t n = std::fread(piece, 1, sizeof piece, f);
    out.insert(out.end(), piece, piece + n);
    if (n < sizeof piece) break;
  }
  std::fclose(f);
  return true;
}

std::uint64_t sizeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Every byte of the vectors written at the file's end, retrying short writes and EINTR; on any
// failure the file is cut back to the size it had, so nothing half-written stays.
bool appendAll(const std::string& path, iovec* parts, int count) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  const off_t before = st.st_size;
  int at = 0;
  while (ok && at < count) {
    if (parts[at].iov_len == 0) {
      ++at;
      continue;
    }
    const ssize_t n = ::writev(fd, parts + at, count - at);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    std::size_t done = static_cast<std::size_t>(n);
    while (at < count && done >= parts[at].iov_len) done -= parts[at++].iov_len;
    if (at < count) {
      parts[at].iov_base = static_cast<std::uint8_t*>(parts[at].iov_base) + done;
      parts[at].iov_len -= done;
    }
  }
  if (!ok && ::ftruncate(fd, before) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace

std::string Kept::hostOf(const std::string& backend) {
  std::string rest = backend;
  const std::size_t scheme = rest.find("://");
  if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
  rest = rest.substr(0, rest.find('/'));
  bool onlyDots = true;
  for (char& c : rest) {
    const bool kept =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
    if (!kept) c = '-';
    if (c != '.') onlyDots = false;
  }
  // No host, or one of dots only (which would climb out of the folder): the default.
  if (onlyDots) return "zoket";
  return rest;
}

std::string Kept::folderFor(const std::string& backend) {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != 0 ? std::string(v) : std::string();
  };
  std::string data = set("APPDATA");
  if (data.empty()) data = set("XDG_DATA_HOME");
  if (data.empty()) {
    const std::string home = set("HOME");
    if (home.empty()) return {};
    data = home + "/.local/share";
  }
  const std::string folder = data + "/Zoket/kept/" + hostOf(backend);
  // Every folder on the way, failures ignored (one that exists is fine).
  for (std::size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
    ::mkdir(folder.substr(0, at).c_str(), 0700);
    if (at == std::string::npos) break;
  }
  return isFolder(folder) ? folder : std::string();
}

std::string Kept::slotFile(int slot, const char* what) const {
  char name[40];
  std::snprintf(name, sizeof name, "/slot-%02d-%s.vkw", slot, what);
  return folder + name;
}

bool Kept::writeAll(const std::string& path, const std::uint8_t* bytes, std::size_t length,
                    bool append) {
  if (append) {
    iovec part{const_cast<std::uint8_t*>(bytes), length};
    return appendAll(path, &part, 1);
  }
  // The new bytes reach the disk under another name first; the rename then swaps them in
  // whole, so the old file stands until the new one is complete.
  const std::string fresh = path + ".new";
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  return replaceWhole(fd, fresh, path, bytes, length);
}

bool Kept::appendRecord(const std::string& path, const std::uint8_t* bytes, std::size_t length) {
  if (length > 0xFFFFFFFFu) return false;
  const std::uint32_t n = static_cast<std::uint32_t>(length);
  std::uint8_t head[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                          static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
  iovec parts[2] = {{head, 4}, {const_cast<std::uint8_t*>(bytes), length}};
  return appendAll(path, parts, 2);
}

void Kept::keep(bool keepFlag, std::uint16_t slot, std::uint32_t innerMagic,
                const std::uint8_t* bytes, std::size_t length) {
  if (folder.empty() || !keepFlag || slot >= kKeptSlots) return;
  const char* file = nullptr;
  std::uint64_t cap = 0;
  if (innerMagic == kBundle || innerMagic == kReferences) {
    file = "assets";
    cap = kAssetsCap;
  } else if (innerMagic == kOperations) {
    file = "ops";
    cap = kOpsCap;
  } else if (innerMagic == kScene) {
    // The ops belong to the scene they were applied to: they go only once the new scene
    // stands, so a failed write leaves the old scene with its ops.
    if (writeAll(slotFile(slot, "scene"), bytes, length, false)) {
      std::remove(slotFile(slot, "ops").c_str());
    }
    return;
  } else {
    return;
  }
  const std::string path = slotFile(slot, file);
  // A file that would pass its cap starts over with this record.
  if (sizeOf(path) + length > cap) std::remove(path.c_str());
  appendRecord(path, bytes, length);
}

void Kept::keepWorld(const std::uint8_t* bytes, std::size_t length) {
  if (folder.empty()) return;
  writeAll(folder + "/world.vkg", bytes, length, false);
}

int Kept::replay(const Receive& receive) {
  if (folder.empty()) return 0;
  int taken = 0;
  std::vector<std::uint8_t> file;

  auto whole = [&](const std::string& path, bool counted) {
    if (!readWhole(path, file) || file.size() < kShortestReplayed) return;
    const Aligned copy(file.data(), file.size());
    if (receive(copy.data(), copy.length) != -1 && counted) ++taken;
  };
  auto records = [&](const std::string& path) {
    if (!readWhole(path, file)) return;
    std::size_t at = 0;
    while (file.size() - at >= 4) {
      const std::uint32_t n = vk::readU32(file.data() + at);
      if (file.size() - at - 4 < n) break;
      if (n >= kShortestReplayed) {
        const Aligned copy(file.data() + at + 4, n);
        if (receive(copy.data(), copy.length) != -1) ++taken;
      }
      at += 4 + std::size_t{n};
    }
    // A torn tail is cut off, so the next append starts on a record boundary.
    if (at < file.size()) {
      if (::truncate(path.c_str(), static_cast<off_t>(at)) != 0) return;
    }
  };

  whole(folder + "/world.vkg", false);
  whole(slotFile(0, "scene"), true);
  for (int slot = 0; slot < kKeptSlots; ++slot) {
    records(slotFile(slot, "assets"));
    if (slot > 0) whole(slotFile(slot, "scene"), true);
    records(slotFile(slot, "ops"));
  }
  return taken;
}

void Kept::forget() {
  if (folder.empty()) return;
  std::remove((folder + "/world.vkg").c_str());
  for (int slot = 0; slot < kKeptSlots; ++slot) {
    for (const char* what : {"scene", "assets", "ops"}) std::remove(slotFile(slot, what).c_str());
  }
}

}  // namespace zoket
