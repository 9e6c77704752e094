// Base64 with the standard alphabet and '=' padding, for data URLs.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace inkweave::codec {

std::string base64(std::span<const std::uint8_t> data);

}  // namespace inkweave::codec
