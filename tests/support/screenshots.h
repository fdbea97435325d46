// Screenshots of the real program for the shell's tests: the program beside the test program
// in the same build tree, run headless (SDL's offscreen driver, no sound card) with the given
// options and a screenshot file, and the PNG it writes read back as RGB rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

struct Shot {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;

  // Reads the program's PNG: one IDAT of stored deflate blocks, every row's filter 0.
  bool read(const std::string& path);
  const std::uint8_t* at(int x, int y) const {
    return &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)) *
                3];
  }
};

// The desktop program of this build tree, which may not be built.
std::string programPath();

// Runs the program with `options` and "--screenshot" into `folder`/`name`.png, its output in
// `name`.txt; the shot, empty (width 0) when the program failed, with `log` its output.
Shot screenshot(const std::string& folder, const std::string& name,
                const std::vector<std::string>& options, std::string& log);

}  // namespace fixtures
