// The compressor behind our zlib streams writes whole raw DEFLATE streams: the
// last block is marked final and padded to a byte. A slice that other slices
// follow must instead end like a sync flush: no final mark, then an empty
// stored block. These helpers find the final block of such a stream by
// walking its blocks (decoding the Huffman symbols, producing no output) and
// turn the stream into a sync-flushed piece.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

namespace inkweave::codec::deflate {

// Bit positions (LSB-first within each byte) in a raw DEFLATE stream: where
// the header of the block marked final starts, and the bit just after that
// block's end (its end-of-block code, or a stored block's last byte).
struct FinalBlock {
  std::uint64_t header_bit = 0;
  std::uint64_t end_bit = 0;
};

// Walks a complete raw DEFLATE stream. Throws an internal failure when the
// stream is malformed, does not end within its last byte after the final
// block, or would be read past its end.
FinalBlock find_final_block(std::span<const std::uint8_t> stream);

// Turns a complete raw DEFLATE stream into one that inflates to the same bytes
// and leaves the inflater waiting for more: the final mark cleared, the
// padding after the final block dropped, and the empty stored block of a sync
// flush (three zero bits, padding to the byte, 00 00 FF FF) appended.
void end_with_sync_flush(std::vector<std::uint8_t>& stream);

}  // namespace inkweave::codec::deflate
