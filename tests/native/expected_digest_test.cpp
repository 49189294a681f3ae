/*
 * Tests EXPECTED_DIGEST, digest_matches and refusal_message against texts written out here. It
 * checks the digest's form, that only the exact text matches with no case folding, and the refusal
 * reply's pieces, lengths and offsets.
 */
#include "service/hub/expected_digest.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zorvent::hub {
namespace {

// Written out here rather than taken from the code under test, so a changed
// character in the reply text shows up.
constexpr std::string_view HEAD = "The SHA256 hash of the program requesting execution is: ";
constexpr std::string_view MIDDLE =
    ". The helper program only allows execution of applications with the SHA256 hash: ";
// SHA-256("abc"): a real digest that the build does not admit.
constexpr std::string_view OTHER_DIGEST = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The character at `at` always differs afterwards: a '0' becomes '1', and anything else becomes
// '0'.
std::string with_char_changed(std::string_view text, std::size_t at) {
  std::string changed(text);
  changed[at] = changed[at] == '0' ? '1' : '0';
  return changed;
}

// Only 'a' to 'f' are raised, the letters a lowercase hex digest can hold; digits pass through.
std::string upper(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

TEST(ExpectedDigest, IsSixtyFourLowercaseHexCharacters) {
  // If the length is wrong, ASSERT ends the test before the character check runs.
  ASSERT_EQ(EXPECTED_DIGEST.size(), 64u);
  EXPECT_EQ(EXPECTED_DIGEST.find_first_not_of("0123456789abcdef"), std::string_view::npos) << EXPECTED_DIGEST;
}

TEST(ExpectedDigest, TextPiecesHaveTheirFixedLengths) {
  // These lengths fix the offsets that the RefusalMessage tests slice at.
  EXPECT_EQ(HEAD.size(), 56u);
  EXPECT_EQ(MIDDLE.size(), 81u);
}

TEST(DigestMatches, OnlyTheExactExpectedTextMatches) {
  const std::string expected(EXPECTED_DIGEST);
  struct Case {
    const char* name;
    std::string computed;
    bool matches;
  };
  // If OTHER_DIGEST were the admitted digest, 64 zeros stand in so that case still expects false.
  // The rest differ by one character, by length, by blanks or a line break, or by a NUL, and every
  // one must fail.
  const Case cases[] = {
      {"itself", expected, true},
      {"empty (unreadable file)", "", false},
      {"another digest", std::string(OTHER_DIGEST) == expected ? std::string(64, '0') : std::string(OTHER_DIGEST),
       false},
      {"first character changed", with_char_changed(expected, 0), false},
      {"middle character changed", with_char_changed(expected, 31), false},
      {"last character changed", with_char_changed(expected, 63), false},
      {"63 characters", expected.substr(0, 63), false},
      {"65 characters", expected + "0", false},
      {"65 characters, one in front", "0" + expected, false},
      {"trailing line break", expected + "\n", false},
      {"leading blank", " " + expected.substr(1), false},
      {"embedded NUL at the end", expected.substr(0, 63) + std::string(1, '\0'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(digest_matches(c.computed), c.matches) << c.name;
  }
}

TEST(DigestMatches, NoCaseFolding) {
  const std::string upper_expected = upper(EXPECTED_DIGEST);
  // With no letters, uppercasing leaves the text equal, and the check would wrongly expect a match
  // to fail.
  if (upper_expected == EXPECTED_DIGEST) GTEST_SKIP() << "the expected digest holds no letter";
  EXPECT_FALSE(digest_matches(upper_expected));
}

TEST(RefusalMessage, WithAComputedDigestIs266CharactersInFivePieces) {
  const std::string text = refusal_message(OTHER_DIGEST);
  // The total is 56 + 64 + 81 + 64 + 1 = 266. The offsets 56, 120, 201 and 265 are running sums of
  // those lengths.
  ASSERT_EQ(text.size(), 266u);
  EXPECT_EQ(text.substr(0, 56), HEAD);
  EXPECT_EQ(text.substr(56, 64), OTHER_DIGEST);
  EXPECT_EQ(text.substr(120, 81), MIDDLE);
  EXPECT_EQ(text.substr(201, 64), EXPECTED_DIGEST);
  EXPECT_EQ(text.substr(265), ".");
  EXPECT_EQ(text, std::string(HEAD) + std::string(OTHER_DIGEST) + std::string(MIDDLE) +
                      std::string(EXPECTED_DIGEST) + ".");
}

TEST(RefusalMessage, WithAnEmptyDigestIs202CharactersWithNothingBetweenTheSentences) {
  const std::string text = refusal_message("");
  // With nothing computed, the total is 56 + 0 + 81 + 64 + 1 = 202, and MIDDLE's ". " follows HEAD
  // directly.
  ASSERT_EQ(text.size(), 202u);
  EXPECT_EQ(text, "The SHA256 hash of the program requesting execution is: . The helper program only allows "
                  "execution of applications with the SHA256 hash: " +
                      std::string(EXPECTED_DIGEST) + ".");
  // The reply ends with the period; no line break is appended.
  EXPECT_NE(text.back(), '\n');
}

TEST(RefusalMessage, CarriesTheComputedTextUnchanged) {
  // Whatever the gate hands over goes in as it is: no trimming or case change.
  const std::string odd = " ABC\n";
  const std::string text = refusal_message(odd);
  // The five characters of `odd` make 207, and they appear unchanged at offset 56.
  EXPECT_EQ(text.size(), 202u + odd.size());
  EXPECT_EQ(text.substr(56, odd.size()), odd);
}

}  // namespace
}  // namespace zorvent::hub
