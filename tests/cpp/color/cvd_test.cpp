#include "color/cvd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/error.h"

namespace inkweave::color {
namespace {

constexpr CvdKind kKinds[] = {CvdKind::Protanopia, CvdKind::Deuteranopia, CvdKind::Tritanopia};

TEST(Cvd, SimulatedColours) {
  for (const CvdKind k : kKinds) {
    EXPECT_EQ(simulate({0, 0, 0}, k), (Rgb8{0, 0, 0}));
    EXPECT_EQ(simulate({255, 255, 255}, k), (Rgb8{255, 255, 255}));
  }
  // Negative linear results (blue of protanopic red) take the linear segment and clamp to 0.
  EXPECT_EQ(simulate({255, 0, 0}, CvdKind::Protanopia), (Rgb8{109, 95, 0}));
  EXPECT_EQ(simulate({255, 0, 0}, CvdKind::Deuteranopia), (Rgb8{163, 144, 0}));
  EXPECT_EQ(simulate({255, 0, 0}, CvdKind::Tritanopia), (Rgb8{255, 0, 15}));
}

TEST(Cvd, KindsAreExactAndReportedQuoted) {
  EXPECT_EQ(parse_cvd_kind("deuteranopia"), CvdKind::Deuteranopia);
  const struct {
    std::string in;
    const char* message;
  } cases[] = {
      {"Protanopia", R"(unknown CVD kind "Protanopia")"},
      {"", R"(unknown CVD kind "")"},
      {std::string("a\"b\\c\td\re\nf\0g", 13), R"(unknown CVD kind "a\"b\\c\td\re\nf\0g")"},
      {"\x01\x7f", R"(unknown CVD kind "\u{1}\u{7f}")"},
      {"caf\xc3\xa9 \xe2\x80\x8b", "unknown CVD kind \"caf\xc3\xa9 \\u{200b}\""},
  };
  for (const auto& c : cases) {
    try {
      parse_cvd_kind(c.in);
      ADD_FAILURE() << "accepted " << c.in;
    } catch (const ValueError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(Cvd, SafetyRatioDegenerateTables) {
  const std::vector<Rgb8> empty, one{{10, 20, 30}}, flat(40, Rgb8{90, 10, 200});
  EXPECT_TRUE(std::isnan(cvd_safety_ratio(empty, CvdKind::Protanopia)));
  EXPECT_TRUE(std::isnan(cvd_safety_ratio(one, CvdKind::Protanopia)));
  EXPECT_EQ(cvd_safety_ratio(flat, CvdKind::Tritanopia), 1.0);
}

TEST(Cvd, SafetyRatioSeesConfusedPairs) {
  // Red and a green of similar lightness collapse for a protanope but not a tritanope.
  const std::vector<Rgb8> confusable{{200, 60, 40}, {110, 110, 40}, {40, 40, 200}};
  const double protan = cvd_safety_ratio(confusable, CvdKind::Protanopia);
  EXPECT_GT(protan, 0.0);
  EXPECT_LT(protan, 0.5);
  for (const CvdKind k : kKinds) {
    const double r = cvd_safety_ratio(confusable, k);
    EXPECT_GE(r, 0.0);
    EXPECT_LE(r, 1.0);
  }
  // A grey ramp is unchanged by every deficiency.
  std::vector<Rgb8> greys;
  for (int i = 0; i < 256; ++i) greys.push_back({std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});
  for (const CvdKind k : kKinds) EXPECT_NEAR(cvd_safety_ratio(greys, k), 1.0, 1e-3);
}

TEST(Cvd, PerceptualUniformity) {
  const std::vector<Rgb8> two{{0, 0, 0}, {255, 255, 255}}, flat(10, Rgb8{5, 6, 7});
  EXPECT_EQ(perceptual_uniformity(two), 0.0);
  EXPECT_EQ(perceptual_uniformity(flat), 0.0);
  // Three entries: the coefficient of variation of two steps is |d1 - d2| / (d1 + d2).
  const Rgb8 a{0, 0, 0}, b{40, 40, 40}, c{250, 250, 250};
  const double d1 = cam16ucs_distance(a, b), d2 = cam16ucs_distance(b, c);
  EXPECT_NEAR(perceptual_uniformity(std::vector<Rgb8>{a, b, c}), std::fabs(d1 - d2) / (d1 + d2), 1e-12);
  // Equal steps score 0 whatever their size.
  EXPECT_NEAR(perceptual_uniformity(std::vector<Rgb8>{a, b, a, b, a}), 0.0, 1e-12);
}

}  // namespace
}  // namespace inkweave::color
