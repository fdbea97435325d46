// Hostile art: texts made at random and mutated from the examples, read one after another into
// one state. No reading may crash, trip the sanitizers, or leave the state breaking its rules.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/art/art_read.h"
#include "tests/support/art_texts.h"

namespace vk::drawing {
namespace {

TEST(ArtHostile, the_examples_read_and_keep_the_rules) {
  fixtures::Art art;
  for (int i = 0; i < fixtures::kArtExampleCount; ++i) {
    const Problem& problem = art.read(fixtures::kArtExamples[i]);
    EXPECT_EQ(art.message(), "") << "example " << i << ", line " << problem.line;
    EXPECT_EQ(art->ready, 1) << "example " << i;
    EXPECT_EQ(fixtures::artRulesBroken(*art, problem), "") << "example " << i;
  }
}

TEST(ArtHostile, random_and_mutated_texts_keep_the_rules) {
  std::mt19937 random(0x5eed);
  fixtures::Art art;
  int read = 0;
  for (int i = 0; i < 12000; ++i) {
    const std::string text = i % 2 ? fixtures::mutatedArt(random) : fixtures::randomArt(random);
    const Problem& problem = art.read(text.c_str());
    const std::string broken = fixtures::artRulesBroken(*art, problem);
    ASSERT_EQ(broken, "") << "text " << i << ":\n" << text.substr(0, 2000);
    if (!problem.message) ++read;
  }
  // The texts reach past the first words: some of them read whole.
  EXPECT_GT(read, 100);
}

}  // namespace
}  // namespace vk::drawing
