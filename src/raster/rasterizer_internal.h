// What tests and benchmarks may set inside the rasteriser. Internal to
// src/raster/ and its tests.
#pragma once
#include <cstdint>

namespace inkweave::raster {

// Where the scan converter keeps its cells: chosen per path from its density
// (Auto), or forced, which tests use to compare the two stores. Both give the
// same coverage; Dense still falls back to Classic where it cannot apply.
enum class CellStore { Auto, Classic, Dense };
void set_cell_store(CellStore s);
// Paints swept from the dense store so far, on all threads.
std::uint64_t dense_sweeps();

}  // namespace inkweave::raster
