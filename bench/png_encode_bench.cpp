// Times the PNG writer on raw RGBA pixels read from a file:
//   png_encode_bench PIXELS WIDTH HEIGHT REPEAT OUT.png
// prints one encode time in milliseconds per repetition and writes the PNG.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "codec/png_writer.h"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s PIXELS WIDTH HEIGHT REPEAT OUT\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> px((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto w = static_cast<std::uint32_t>(std::atoi(argv[2]));
  const auto h = static_cast<std::uint32_t>(std::atoi(argv[3]));
  const int repeat = std::atoi(argv[4]);
  std::vector<std::uint8_t> png;
  for (int i = 0; i < repeat; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    png = inkweave::codec::png::encode_still(px, w, h, 7874);
    const auto t1 = std::chrono::steady_clock::now();
    std::printf("%.3f\n", std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::ofstream(argv[5], std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  return 0;
}
