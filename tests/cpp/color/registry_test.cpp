/*
 * Checks the built-in colormap and palette registry: the generated index table and blob layout,
 * the five category lists, exact-name lookup with an optional reversing suffix and grey/gray
 * aliases, and the named categorical palettes with their sizes.
 */
#include "color/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "color/registry_data.h"

namespace inkweave::color {
namespace {

// Walks the generated index directly rather than through the lookup functions, so a bad data file
// fails here first.
TEST(Registry, DataInvariants) {
  // Names strictly increasing in byte order (so unique); tables whole and inside
  // the blob; every category code known.
  ASSERT_EQ(detail::kColormapCount, 127u);
  for (std::size_t i = 0; i < detail::kColormapCount; ++i) {
    const auto& e = detail::kColormaps[i];
    if (i > 0) {
      // Comparing each name with the previous one proves both the sort order and uniqueness in one
      // pass.
      EXPECT_LT(std::string(detail::kColormaps[i - 1].name), std::string(e.name));
    }
    // Each table is one whole 768-byte block, so its offset is block-aligned and the block must
    // end inside the blob.
    EXPECT_EQ(e.offset % 768, 0u) << e.name;
    EXPECT_LE(e.offset + 768, detail::kColormapBlobSize) << e.name;
    // Codes 0 to 4 correspond to the five category names tested next.
    EXPECT_LT(e.category, 5) << e.name;
  }
  EXPECT_EQ(detail::kColormapBlobSize % 768, 0u);
}

TEST(Registry, CategoriesHoldTheirNames) {
  // The counts add up to 5 + 69 + 27 + 6 + 20 = 127, the same as kColormapCount.
  const std::map<std::string, std::size_t> sizes = {
      {"perceptually_uniform", 5}, {"sequential", 69}, {"diverging", 27}, {"cyclic", 6}, {"miscellaneous", 20}};
  std::size_t total = 0;
  for (const auto& [cat, n] : sizes) {
    const auto names = list_colormaps(cat);
    EXPECT_EQ(names.size(), n) << cat;
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << cat;
    total += names.size();
  }
  // Matching the unfiltered list's length shows the categories between them account for every
  // listed colormap.
  EXPECT_EQ(total, list_colormaps().size());
  EXPECT_EQ(list_colormaps("cyclic"), (std::vector<std::string_view>{"cet_colorwheel", "cet_isolum", "cmo_phase", "hsv",
                                                                     "twilight", "twilight_shifted"}));
  // Category names are matched exactly, so a capitalised or empty name yields an empty list rather
  // than an error.
  EXPECT_TRUE(list_colormaps("Sequential").empty());
  EXPECT_TRUE(list_colormaps("").empty());
}

TEST(Registry, LookupIsExactWithOneReversingSuffix) {
  // The result converts to false when a name is not found, so it is checked before being
  // dereferenced.
  const auto viridis = colormap_table("viridis");
  ASSERT_TRUE(viridis);
  EXPECT_EQ(viridis->front(), (Rgb8{68, 1, 84}));
  EXPECT_EQ(viridis->back(), (Rgb8{253, 231, 37}));
  auto reversed = *viridis;
  std::reverse(reversed.begin(), reversed.end());
  // The _r suffix yields the same table in reverse order.
  EXPECT_EQ(colormap_table("viridis_r"), reversed);
  // Lookup never folds case or trims spaces, accepts only one trailing _r, and a bare suffix is
  // not a name.
  for (const char* missing : {"Viridis", "viridis_r_r", "_r", "", "viridis ", "r"})
    EXPECT_FALSE(colormap_table(missing)) << missing;
  // Each pair names the same table under grey and gray spellings.
  for (const auto& [a, b] : {std::pair{"grey", "gray"},
                             {"Greys", "Grays"},
                             {"grays", "Grays"},
                             {"gist_grey", "gist_gray"},
                             {"gist_yerg", "gist_yarg"}})
    EXPECT_EQ(colormap_table(a), colormap_table(b)) << a;
  // Every listed name resolves, reversed too.
  for (const auto name : list_colormaps()) {
    // Both the plain and reversed forms must resolve for every listed name.
    EXPECT_TRUE(colormap_table(name)) << name;
    EXPECT_TRUE(colormap_table(std::string(name) + "_r")) << name;
  }
}

TEST(Registry, Palettes) {
  const std::pair<const char*, std::size_t> sizes[] = {{"Accent", 8},
                                                       {"Dark2", 8},
                                                       {"Paired", 12},
                                                       {"Pastel1", 9},
                                                       {"Pastel2", 8},
                                                       {"Set1", 9},
                                                       {"Set2", 8},
                                                       {"Set3", 12},
                                                       {"cet_glasbey", 256},
                                                       {"cet_glasbey_cool", 256},
                                                       {"cet_glasbey_dark", 256},
                                                       {"cet_glasbey_hv", 256},
                                                       {"cet_glasbey_light", 256},
                                                       {"cet_glasbey_warm", 256},
                                                       {"okabe_ito", 8},
                                                       {"sns_bright", 10},
                                                       {"sns_colorblind", 10},
                                                       {"sns_dark", 10},
                                                       {"sns_deep", 10},
                                                       {"sns_muted", 10},
                                                       {"sns_pastel", 10},
                                                       {"tab10", 10},
                                                       {"tab20", 20},
                                                       {"tab20b", 20},
                                                       {"tab20c", 20}};
  // list_palettes returns names in byte order, uppercase first, which is the order of the sizes
  // array.
  const auto names = list_palettes();
  ASSERT_EQ(names.size(), std::size(sizes));
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i], sizes[i].first);
    const auto p = categorical_palette(sizes[i].first);
    ASSERT_TRUE(p) << sizes[i].first;
    EXPECT_EQ(p->size(), sizes[i].second) << sizes[i].first;
  }
  EXPECT_EQ(categorical_palette("tab10")->front(), (Rgb8{31, 119, 180}));
  // Palettes, unlike colormaps, take no reversing suffix, and their names are case-sensitive.
  EXPECT_FALSE(categorical_palette("tab10_r"));
  EXPECT_FALSE(categorical_palette("Tab10"));
}

}  // namespace
}  // namespace inkweave::color
