// PDF syntax: numbers, strings, XML text for the metadata, and the object
// store that lays out the file (header, numbered objects, cross-reference
// table, trailer). Streams larger than a few bytes are compressed with the
// parallel zlib writer that the PNG export uses.
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/error.h"
#include "base/format.h"
#include "base/utf8.h"
#include "codec/png_writer.h"
#include "pdf/pdf_internal.h"

namespace inkweave::pdf::detail {

void append_real(std::string& out, double v, int decimals) {
  IW_CHECK(std::isfinite(v), "non-finite number in PDF output");
  const double a = std::fabs(v);
  if (decimals <= 3 && a < 1e14) {
    const auto n = static_cast<std::uint64_t>(std::llround(a * 1000.0));
    if (n == 0) {
      out += '0';
      return;
    }
    if (v < 0) out += '-';
    append_u64(out, n / 1000);
    unsigned f = static_cast<unsigned>(n % 1000);
    if (f) {
      char d[4] = {'.', char('0' + f / 100), char('0' + f / 10 % 10), char('0' + f % 10)};
      int len = 4;
      while (d[len - 1] == '0') --len;
      out.append(d, static_cast<std::size_t>(len));
    }
    return;
  }
  // Written with a point: readers take a long digit string without one for
  // an integer, and such integers overflow their 64-bit integers.
  char buf[400];
  if (a >= 1e14) {
    const int n = std::snprintf(buf, sizeof buf, "%.1f", v);
    out.append(buf, static_cast<std::size_t>(std::min(n, static_cast<int>(sizeof buf) - 1)));
    return;
  }
  int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  while (n > 1 && buf[n - 1] == '0') --n;
  if (buf[n - 1] == '.') --n;
  if (std::string_view(buf, static_cast<std::size_t>(n)) == "-0") n = 0;
  if (n == 0)
    out += '0';
  else
    out.append(buf, static_cast<std::size_t>(n));
}

void append_exact_real(std::string& out, float v) {
  std::string s;
  append_real(s, v);
  if (static_cast<float>(std::strtod(s.c_str(), nullptr)) == v) {
    out += s;
    return;
  }
  out += format_shortest(v);  // never an exponent; below 1e14 a value that needs decimals has a point
}

std::string text_string(std::string_view s) {
  bool ascii = true;
  for (char ch : s) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii) {
    std::string out = "(";
    for (char ch : s) {
      if (ch == '(' || ch == ')' || ch == '\\') {
        out += '\\';
        out += ch;
      } else if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned>(static_cast<unsigned char>(ch)));
        out += buf;
      } else {
        out += ch;
      }
    }
    return out + ")";
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "<FEFF";
  auto unit = [&](unsigned u) {
    out += kHex[(u >> 12) & 15];
    out += kHex[(u >> 8) & 15];
    out += kHex[(u >> 4) & 15];
    out += kHex[u & 15];
  };
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = next_code_point(s, i);
    if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) c = 0xFFFD;
    if (c >= 0x10000) {
      c -= 0x10000;
      unit(0xD800 + (c >> 10));
      unit(0xDC00 + (c & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out + ">";
}

void ObjectStore::set_stream(int id, std::string dict, std::span<const std::uint8_t> data, bool compress) {
  std::string body = "<<" + dict;
  std::vector<std::uint8_t> z;
  std::span<const std::uint8_t> payload = data;
  if (compress && data.size() > 64) {
    // Level 4 is the last greedy level before lazy matching gets costly: on
    // long runs of coordinates it compresses about twice as fast as level 6
    // for files about an eighth larger.
    z = codec::png::zlib_stream(data, 4);
    payload = z;
    body += "/Filter/FlateDecode";
  }
  body += "/Length " + std::to_string(payload.size()) + ">>\nstream\n";
  body.append(reinterpret_cast<const char*>(payload.data()), payload.size());
  body += "\nendstream";
  objects_[id - 1] = std::move(body);
}

std::vector<std::uint8_t> ObjectStore::finish(int root, std::optional<int> info) const {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets(objects_.size());
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    offsets[i] = out.size();
    out += std::to_string(i + 1) + " 0 obj\n";
    out += objects_[i];
    out += "\nendobj\n";
  }
  // The file identifier only has to be stable for identical documents.
  const auto crc = crc32(0, reinterpret_cast<const Bytef*>(out.data()),
                         static_cast<uInt>(std::min<std::size_t>(out.size(), 0x7FFFFFFF)));
  const auto adl = adler32(1, reinterpret_cast<const Bytef*>(out.data()),
                           static_cast<uInt>(std::min<std::size_t>(out.size(), 0x7FFFFFFF)));
  char id[40];
  std::snprintf(id, sizeof id, "%08lX%08lX%08lX%08lX", crc, adl, crc ^ 0x5A5A5A5AUL, adl ^ 0xA5A5A5A5UL);
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    out += line;
  }
  out += "trailer\n<</Size " + std::to_string(objects_.size() + 1) + "/Root " + std::to_string(root) + " 0 R";
  if (info) out += "/Info " + std::to_string(*info) + " 0 R";
  out += "/ID[<" + std::string(id) + "><" + std::string(id) + ">]>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

}  // namespace inkweave::pdf::detail
