// The sculpture files checked by an independent reader: the Khronos glTF validator, run by
// Node.js on a batch of files the export wrote. `./dev test` installs the validator into
// build/node; elsewhere, without Node.js or that folder, the test is skipped (under CI it
// fails instead, since there the folder must be there).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/arena.h"
#include "engine/sculpt/volume_glb.h"
#include "engine/sculpt/volume_mesh.h"
#include "tools/writers/volume_writer.h"

// The process environment, copied into the validator's with two entries replaced.
extern char** environ;

namespace zoket::glb_validation_tests {

namespace fs = std::filesystem;
using namespace vk;
using volume::Part;

// Issue codes the validator reports that follow from the file's exact layout, with the
// reason for each. Empty: every file is valid glTF 2.0 as written.
const char* const kAllowed = "";

// The first `name` on the PATH that can be run, or empty.
std::string onPath(const std::string& name) {
  // Without PATH there is nothing to search.
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    // An empty PATH entry stands for the current folder.
    const fs::path candidate = fs::path(folder.empty() ? "." : folder) / name;
    // access with X_OK keeps only a file this process may run.
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

struct Validation {
  // -1 unless node was started and exited normally; otherwise its exit code.
  int status = -1;
  std::string output;
};

// node validate.js files..., with the validator's folder on NODE_PATH; its output kept.
Validation validate(const std::string& node, const std::vector<std::string>& files,
                    const fs::path& dir) {
  // Both output streams go to this one file in dir, truncated each run, then read back.
  const std::string log = (dir / "validator.txt").string();
  // ZOKET_GLB_SCRIPT is the script node runs; each file is one more argument.
  std::vector<std::string> args = {node, ZOKET_GLB_SCRIPT};
  args.insert(args.end(), files.begin(), files.end());
  std::vector<char*> argv;
  // argv points into args, which live until the spawn has returned.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The validator's package is found through NODE_PATH, and kAllowed goes to it as GLB_ALLOWED;
  // with kAllowed empty, no issue code is let pass.
  std::vector<std::string> env = {std::string("NODE_PATH=") + ZOKET_NODE_FOLDER + "/node_modules",
                                  std::string("GLB_ALLOWED=") + kAllowed};
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Inherited values of the same two names are left out, so the child sees only these.
    if (entry.rfind("NODE_PATH=", 0) != 0 && entry.rfind("GLB_ALLOWED=", 0) != 0) {
      env.push_back(entry);
    }
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output is opened on the log first and then duplicated onto standard error; the other
  // order would leave errors on the test's own stream.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  Validation run;
  // posix_spawn takes node's full path as found on PATH, without searching again.
  if (posix_spawn(&pid, node.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    // A child ended by a signal leaves status at -1.
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(log);
  // The log is read whatever happened, so a failed run still shows what it wrote.
  run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

std::vector<u8> exportParts(const std::vector<Part>& parts) {
  // The buffer is sized from fixed parts plus 28 bytes a vertex and 12 a triangle, then cut to the
  // length glb returns; a return of 0 leaves an empty vector, which the tests treat as a failed
  // export.
  u64 bytes = 28 + volume::kGlbTextBytes + 4;
  for (const Part& p : parts)
    bytes += 28 * u64{p.mesh.vertexCount} + 12 * u64{p.mesh.triangleCount};
  std::vector<u8> out(bytes);
  out.resize(volume::glb(parts.data(), static_cast<int>(parts.size()), out.data(), out.size()));
  return out;
}

// grey goes to red, green and blue alike, with full alpha.
Vertex vertex(i16 x, i16 y, i16 z, i8 nx, i8 ny, i8 nz, u8 grey) {
  Vertex v;
  v.x = x;
  v.y = y;
  v.z = z;
  v.nx = nx;
  v.ny = ny;
  v.nz = nz;
  v.r = v.g = v.b = grey;
  v.a = 255;
  return v;
}

// Random pieces from a fixed seed: counts, corners, normals, colours and placements (turned,
// mirrored or neither).
struct RandomSculpture {
  // parts hold pointers into these per-piece vectors, so these must stay as they are while parts
  // is used.
  std::vector<std::vector<Vertex>> vertices;
  std::vector<std::vector<Tri>> triangles;
  std::vector<Part> parts;
  explicit RandomSculpture(std::mt19937& random) {
    // One to four pieces.
    const int count = 1 + static_cast<int>(random() % 4);
    vertices.resize(static_cast<size_t>(count));
    triangles.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      // 3 to 62 vertices a piece.
      const u32 n = 3 + random() % 60;
      for (u32 v = 0; v < n; ++v) {
        // Normals as meshers write them: unit length times 127, rounded; now and then none.
        double n[3] = {0, 0, 0};
        // One vertex in 16 gets no normal: all zeros.
        if (random() % 16 != 0) {
          double sum = 0;
          // Draws again until the vector is not near zero, so the division below has a length to
          // divide by.
          while (sum < 1e-3) {
            sum = 0;
            for (double& c : n) {
              // Each component from -1 to 1 in steps of 0.001.
              c = static_cast<double>(random() % 2001) / 1000.0 - 1.0;
              sum += c * c;
            }
          }
          for (double& c : n) c = std::round(c / std::sqrt(sum) * 127);
        }
        // Positions take the full i16 range; green and alpha are then drawn apart from grey, so
        // colours vary freely.
        Vertex x = vertex(static_cast<i16>(random()), static_cast<i16>(random()),
                          static_cast<i16>(random()), static_cast<i8>(n[0]), static_cast<i8>(n[1]),
                          static_cast<i8>(n[2]), static_cast<u8>(random()));
        x.g = static_cast<u8>(random());
        x.a = static_cast<u8>(random());
        vertices[i].push_back(x);
      }
      // Every vertex used, then more triangles at random.
      for (u32 v = 0; v + 2 < n; v += 3) {
        triangles[i].push_back(
            {static_cast<u16>(v), static_cast<u16>(v + 1), static_cast<u16>(v + 2), 0});
      }
      // Up to 19 more triangles with indices drawn freely, so repeated corners can occur.
      for (u32 t = random() % 20; t > 0; --t) {
        triangles[i].push_back({static_cast<u16>(random() % n), static_cast<u16>(random() % n),
                                static_cast<u16>(random() % n), 0});
      }
    }
    for (int i = 0; i < count; ++i) {
      Part p;
      p.mesh.vertices = vertices[i].data();
      p.mesh.triangles = triangles[i].data();
      p.mesh.vertexCount = static_cast<u16>(vertices[i].size());
      p.mesh.triangleCount = static_cast<u16>(triangles[i].size());
      // A turn from a random yaw and pitch.
      const Quat q = yaw(static_cast<Angle>(random())) * pitch(static_cast<Angle>(random()));
      // A translation within 409600 units either way on each axis.
      p.place = compose(q, {static_cast<Num>(random() % 819200) - 409600,
                            static_cast<Num>(random() % 819200) - 409600,
                            static_cast<Num>(random() % 819200) - 409600});
      if (random() % 3 == 0) {
        // One place in three is mirrored by negating the first three entries of the matrix.
        for (int c = 0; c < 3; ++c) p.place.m[c] = -p.place.m[c];  // mirrored
      }
      parts.push_back(p);
    }
  }
};

class GlbValidation : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only CI set to exactly "true" turns a skip into a failure.
    const bool ci = std::getenv("CI") != nullptr && std::string(std::getenv("CI")) == "true";
    node = onPath("node");
    // The validator counts as installed when its package folder exists under ZOKET_NODE_FOLDER.
    const bool installed = fs::exists(fs::path(ZOKET_NODE_FOLDER) / "node_modules/gltf-validator");
    if (node.empty() || !installed) {
      const std::string why = node.empty() ? "Node.js is not installed"
                                           : std::string("the glTF validator is not in ") +
                                                 ZOKET_NODE_FOLDER + " (./dev test puts it there)";
      // FAIL() returns from SetUp, so under CI the skip below is not reached.
      if (ci) FAIL() << why;
      GTEST_SKIP() << why;
    }
    // A folder per process under the test temp folder, cleared first so files from an earlier run
    // cannot mix in.
    dir = fs::path(::testing::TempDir()) / ("glb_validation-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code e;
    // dir stays empty when SetUp skipped, and errors while removing are ignored.
    if (!dir.empty()) fs::remove_all(dir, e);
  }

  // Writes the bytes as they are and returns the path for the validator's list.
  std::string save(const std::string& name, const std::vector<u8>& bytes) {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  std::string node;
  fs::path dir;
};

TEST_F(GlbValidation, TheValidatorAcceptsEveryFileTheExportWrites) {
  std::vector<std::string> files;
  // A right triangle facing +z.
  const std::vector<Vertex> tri = {vertex(0, 0, 0, 0, 0, 127, 200),
                                   vertex(1024, 0, 0, 0, 0, 127, 200),
                                   vertex(0, 1024, 0, 0, 0, 127, 200)};
  const std::vector<Tri> one = {{0, 1, 2, 0}};
  const std::vector<Vertex> quad = {
      vertex(0, 0, 0, 0, 127, 0, 90), vertex(512, 0, 0, 0, 127, 0, 90),
      vertex(512, 0, 512, 0, 127, 0, 90), vertex(0, 0, 512, 0, 127, 0, 90)};
  // Two triangles cover the quad.
  const std::vector<Tri> two = {{0, 2, 1, 0}, {0, 3, 2, 0}};
  auto part = [](const std::vector<Vertex>& v, const std::vector<Tri>& t, Mat34 place) {
    Part p;
    p.mesh.vertices = v.data();
    p.mesh.triangles = t.data();
    p.mesh.vertexCount = static_cast<u16>(v.size());
    p.mesh.triangleCount = static_cast<u16>(t.size());
    p.place = place;
    return p;
  };
  // away moves by 2 kOne along x and back a quarter along z; mirror negates only m[0].
  Mat34 away, mirror;
  away.t = {2 * kOne, 0, -kOne / 4};
  mirror.m[0] = -kOne;
  files.push_back(save("triangle.glb", exportParts({part(tri, one, {})})));
  files.push_back(save("two_parts.glb", exportParts({part(tri, one, {}), part(quad, two, away)})));
  files.push_back(save("mirrored.glb", exportParts({part(tri, one, mirror)})));

  // A voxelised cube's chunk meshes.
  writers::MadeGrid cube;
  ASSERT_TRUE(writers::cubeGrid(cube, 8, 82, kOne));
  std::vector<u8> tables(1 << 20), meshes(64 << 20), work(volume::kScratchBytes);
  Arena tableArena(tables.data(), tables.size()), meshArena(meshes.data(), meshes.size());
  volume::Meshes m;
  // Tables and meshes come from separate arenas, with work as kScratchBytes of scratch.
  ASSERT_TRUE(m.begin(cube.grid, tableArena, &meshArena, nullptr, 0, work.data()));
  ASSERT_TRUE(m.remakeAll(cube.grid, false));
  std::vector<Part> chunks;
  for (i64 c = 0; c < m.chunkCount(); ++c) {
    const volume::Chunk& k = m.chunks[c];
    // Empty chunks add no part.
    if (k.triangleCount == 0) continue;
    Part p;
    p.mesh.vertices = k.vertices;
    p.mesh.triangles = k.triangles;
    p.mesh.vertexCount = static_cast<u16>(k.vertexCount);
    p.mesh.triangleCount = static_cast<u16>(k.triangleCount);
    chunks.push_back(p);
  }
  // The cube must span at least eight chunks, so the file holds many parts.
  ASSERT_GE(chunks.size(), 8u);
  files.push_back(save("cube.glb", exportParts(chunks)));

  // A fixed seed makes the same 200 sculptures on every run.
  std::mt19937 random(74);
  for (int i = 0; i < 200; ++i) {
    const RandomSculpture s(random);
    const std::vector<u8> bytes = exportParts(s.parts);
    ASSERT_FALSE(bytes.empty()) << i;
    files.push_back(save("random" + std::to_string(i) + ".glb", bytes));
  }
  // Every file must be over 1000 bytes.
  for (const std::string& f : files) ASSERT_GT(fs::file_size(f), 1000u) << f;

  // One validator run over every file; its output is printed only when nothing failed, and then at
  // most 2000 characters of it.
  const Validation run = validate(node, files, dir);
  EXPECT_EQ(run.status, 0) << run.output;
  if (::testing::Test::HasFailure()) return;
  std::cout << run.output.substr(0, 2000) << "\n";
}

TEST_F(GlbValidation, AFileWithItsTextLengthOffByOneIsRefused) {
  const std::vector<Vertex> tri = {vertex(0, 0, 0, 0, 0, 127, 200),
                                   vertex(1024, 0, 0, 0, 0, 127, 200),
                                   vertex(0, 1024, 0, 0, 0, 127, 200)};
  const std::vector<Tri> one = {{0, 1, 2, 0}};
  Part p;
  p.mesh.vertices = tri.data();
  p.mesh.triangles = one.data();
  p.mesh.vertexCount = 3;
  p.mesh.triangleCount = 1;
  std::vector<u8> bytes = exportParts({p});
  // The size is pinned so the byte changed below stays the one that is meant.
  ASSERT_EQ(bytes.size(), 1096u);
  const std::string good = save("good.glb", bytes);
  // A GLB file keeps its first chunk's length, little-endian, at byte 12 after its 12-byte header;
  // this adds one to that length's low byte.
  bytes[12] += 1;
  const std::string broken = save("broken.glb", bytes);
  // The same export unchanged passes, so the refusal comes from that one byte.
  EXPECT_EQ(validate(node, {good}, dir).status, 0);
  const Validation run = validate(node, {broken}, dir);
  // Exit status 1 is the refusal.
  EXPECT_EQ(run.status, 1) << run.output;
}

}  // namespace zoket::glb_validation_tests
