// The real desktop program run by tests: started from the same build tree as the test program,
// headless (SDL's dummy sound, no display, a private application-data folder), its output kept
// in files of its own; and the screenshots it writes, read back as RGB rows.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/writers/scene_writer.h"

namespace fixtures {

// The program beside this test program's folder in the same build tree.
std::string programPath();

// A whole file as text; empty when it cannot be read.
std::string fileText(const std::string& path);

// One run of the program with its standard output and error in files of its own, under the
// test's temporary folder in a folder named after the run. `env` adds or replaces variables.
struct Program {
  pid_t pid = -1;
  std::string out, err;
  int code = -1000;
  int signalled = 0;  // the signal that ended it, 0 when it exited or runs

  Program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
          const std::string& name);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Whether the program has ended; its exit code is then in `code` (-1 when signalled).
  bool ended();
  // Waits for the program to end on its own; its exit code, or -1 when it had to be killed.
  int wait(int seconds = 120);
  // Asks the program to stop (SIGTERM) and waits for it.
  int stop();
  // Waits until the file holds the text; false when the program ended first.
  bool says(const std::string& text, const std::string& file);
};

// A screenshot as the program writes it: one IDAT of stored deflate blocks, every row's
// filter 0.
struct Screenshot {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::string path;  // the file it was read from

  // False when the file is missing or not written the program's way.
  bool read(const std::string& file);
  const std::uint8_t* at(int x, int y) const {
    return &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)) *
                3];
  }
  // Whether every channel of a pixel is within `within` of the colour.
  bool near(int x, int y, const int (&colour)[3], int within) const;
  // Pixels within 12 of the colour inside the middle half of the picture, and on its outer
  // border (4 pixels wide).
  int middle(const int (&colour)[3]) const;
  int edges(const int (&colour)[3]) const;
  // Pixels that differ from the other picture's by more than 8 in some channel; with sizes
  // that differ, every pixel and one more.
  int differing(const Screenshot& other) const;
};

// The share of pixels, in thousandths, where some channel of the two pictures differs by
// more than 8; 1000 when their sizes differ or they are empty.
int differing(const Screenshot& a, const Screenshot& b);

// Runs the program with these arguments and "--screenshot" into a file of the run's own, and
// reads the picture. The test fails, showing what the program printed, when it does not exit
// 0 or the picture does not read.
Screenshot screenshot(const std::vector<std::string>& args, const std::string& name);

// The same with these rows written as a scene file of the run's own, given as "--space"
// after the arguments.
Screenshot sceneShot(const std::vector<writers::EntityRow>& rows,
                     const std::vector<std::string>& args, const std::string& name);

// A suite of screenshot tests of the real program: each is skipped where the program is not
// built. A suite with a set-up of its own calls this one first and stops when it skipped.
class ProgramShots : public ::testing::Test {
 protected:
  void SetUp() override;
};

}  // namespace fixtures
