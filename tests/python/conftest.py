import io
import struct
import zlib

import _inkweave_core
import numpy as np
import pytest
from PIL import Image


@pytest.fixture(scope="session")
def iw():
    return _inkweave_core


def decode_png(data):
    """RGBA pixels of a PNG as a (h, w, 4) uint8 array."""
    return np.asarray(Image.open(io.BytesIO(data)).convert("RGBA"))


def png_chunks(data):
    """(type, payload) of every chunk, checking each CRC on the way."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, out = 8, []
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        payload = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        assert crc == zlib.crc32(kind + payload), kind
        out.append((kind.decode("ascii"), payload))
        pos += 12 + length
    return out
