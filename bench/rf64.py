"""The bench's own WAV reader and writer for RIFF and RF64 files of 24-bit PCM.

Independent of the engine and of JUCE: it walks the chunks itself, takes the
64-bit sizes from the ds64 chunk when a 32-bit size says 0xFFFFFFFF, and
checks that the sizes the header declares agree with the file. The writer
makes long RF64 sources a block at a time, as a recorder would.
"""

import array
import os
import struct

UNKNOWN_32 = 0xFFFFFFFF
# WAVE_FORMAT_EXTENSIBLE's sub-format GUID for PCM, after its first two bytes.
PCM_GUID_TAIL = bytes.fromhex("000000001000800000aa00389b71")


class WavError(Exception):
    pass


class WavInfo:
    def __init__(self, **fields):
        self.__dict__.update(fields)

    @property
    def frames(self):
        return self.data_size // self.block_align


def read_info(path):
    """The file's form (RIFF, RF64, BW64), format and where its samples lie."""
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        head = f.read(12)
        if len(head) < 12 or head[8:12] != b"WAVE" or head[:4] not in (b"RIFF", b"RF64", b"BW64"):
            raise WavError("%s: not a RIFF, RF64 or BW64 WAVE file" % path)
        form = head[:4].decode()
        riff_size = struct.unpack("<I", head[4:8])[0]
        ds64, table, fmt, data = None, {}, None, None
        pos = 12
        while pos + 8 <= size:
            f.seek(pos)
            chunk, chunk_size = struct.unpack("<4sI", f.read(8))
            if chunk == b"ds64":
                body = f.read(chunk_size)
                if chunk_size < 28:
                    raise WavError("%s: ds64 chunk of %d bytes" % (path, chunk_size))
                riff64, data64, frames64, entries = struct.unpack("<QQQI", body[:28])
                ds64 = {"riff": riff64, "data": data64, "frames": frames64}
                for k in range(min(entries, (chunk_size - 28) // 12)):
                    name, length = struct.unpack("<4sQ", body[28 + 12 * k:40 + 12 * k])
                    table[name] = length
            if chunk_size == UNKNOWN_32 and form != "RIFF":
                if ds64 is None:
                    raise WavError("%s: a 64-bit size before any ds64 chunk" % path)
                chunk_size = ds64["data"] if chunk == b"data" else table.get(chunk, chunk_size)
            if chunk == b"fmt ":
                body = f.read(min(chunk_size, 40))
                tag, channels, rate, _, block_align, bits = struct.unpack("<HHIIHH", body[:16])
                if tag == 0xFFFE:
                    if len(body) < 40 or body[26:40] != PCM_GUID_TAIL:
                        raise WavError("%s: extensible format that is not PCM" % path)
                    tag = struct.unpack("<H", body[24:26])[0]
                fmt = {"tag": tag, "channels": channels, "rate": rate, "block_align": block_align, "bits": bits}
            if chunk == b"data":
                data = (pos + 8, chunk_size)
                break
            pos += 8 + chunk_size + (chunk_size & 1)

    if fmt is None or data is None:
        raise WavError("%s: no fmt or no data chunk" % path)
    declared = (ds64["riff"] if ds64 and riff_size == UNKNOWN_32 else riff_size) + 8
    data_end = data[0] + data[1] + (data[1] & 1)
    if form != "RIFF" and (ds64 is None or riff_size != UNKNOWN_32):
        raise WavError("%s: %s without a ds64 chunk and a 0xFFFFFFFF RIFF size" % (path, form))
    if declared != size or data_end > size:
        raise WavError("%s: declares %d bytes and data ending at %d; the file has %d" % (path, declared, data_end, size))
    if ds64 and ds64["frames"] and ds64["frames"] * fmt["block_align"] != data[1]:
        raise WavError("%s: ds64 sample count disagrees with the data size" % path)
    return WavInfo(path=path, form=form, format_tag=fmt["tag"], channels=fmt["channels"], rate=fmt["rate"],
                   bits=fmt["bits"], block_align=fmt["block_align"], data_offset=data[0], data_size=data[1])


def unpack24(raw):
    """24-bit little-endian samples as ints holding them in their top bits (what the readers convert)."""
    count = len(raw) // 3
    words = bytearray(4 * count)
    words[1::4] = raw[0::3]
    words[2::4] = raw[1::3]
    words[3::4] = raw[2::3]
    return array.array("i", bytes(words))


def pack24(top_bits):
    """The inverse of unpack24: the top three bytes of each int."""
    words = array.array("i", top_bits).tobytes()
    raw = bytearray(3 * (len(words) // 4))
    raw[0::3] = words[1::4]
    raw[1::3] = words[2::4]
    raw[2::3] = words[3::4]
    return bytes(raw)


def write_rf64(path, channels, rate, frames, segment):
    """An RF64 file of 24-bit PCM whose samples are `segment` (packed frames)
    repeated up to `frames`, written a block at a time through a temporary name."""
    block_align = 3 * channels
    data_size = frames * block_align
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * block_align, block_align, 24)
    ds64 = struct.pack("<QQQI", 4 + (8 + 28) + (8 + len(fmt)) + 8 + data_size + (data_size & 1), data_size, frames, 0)
    header = (b"RF64" + struct.pack("<I", UNKNOWN_32) + b"WAVE" + b"ds64" + struct.pack("<I", len(ds64)) + ds64
              + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", UNKNOWN_32))
    repeats = max(1, (16 << 20) // len(segment))
    block = segment * repeats
    tmp = path + ".part"
    with open(tmp, "wb") as f:
        f.write(header)
        left = data_size
        while left > 0:
            n = min(left, len(block))
            f.write(block[:n])
            left -= n
        if data_size & 1:
            f.write(b"\0")
    os.replace(tmp, path)


def write_riff(path, channels, rate, raw):
    """A plain RIFF file of 24-bit PCM holding the packed frames `raw`."""
    block_align = 3 * channels
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * block_align, block_align, 24)
    pad = b"\0" if len(raw) & 1 else b""
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(raw)) + raw + pad
    with open(path + ".part", "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
    os.replace(path + ".part", path)
