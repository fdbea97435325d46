// Writing a file whole: into a temporary file beside it, then one rename.
#include "shells/desktop/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zoket {

namespace {

// Attempts at a fresh name: a run killed earlier with the same process id may have left its
// temporary file behind.
constexpr int kFreshNames = 64;

}  // namespace

bool replaceWhole(int fd, const std::string& temporary, const std::string& path,
                  const std::uint8_t* bytes, std::size_t length) {
  bool ok = true;
  std::size_t done = 0;
  while (ok && done < length) {
    const ssize_t n = ::write(fd, bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) std::remove(temporary.c_str());
  return ok;
}

bool writeWhole(const std::string& path, const std::uint8_t* bytes, std::size_t length) {
  const std::string run = path + "." + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < kFreshNames; ++attempt) {
    const std::string temporary = run + std::to_string(attempt) + ".new";
    // O_EXCL: a name someone else made, file or link, is passed over, never written through.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return replaceWhole(fd, temporary, path, bytes, length);
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace zoket
