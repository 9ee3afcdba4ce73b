"""Data folders written byte by byte for the module's tests: Master records, price files and
Midf3000/I<n>.IDF records laid out field by field, so that a test shows the bytes it feeds in."""

import struct


def mbf(value):
    """The 4 MBF bytes of the IEEE single nearest `value` (zero and subnormals give zeros)."""
    bits = struct.unpack("<I", struct.pack("<f", value))[0]
    sign, exponent, mantissa = bits >> 31, (bits >> 23) & 0xFF, bits & 0x7FFFFF
    if exponent == 0:
        return b"\0\0\0\0"
    return bytes([mantissa & 0xFF, (mantissa >> 8) & 0xFF, (sign << 7) | (mantissa >> 16),
                  min(exponent + 2, 255)])


def text(value, width, pad=b" "):
    data = value if isinstance(value, bytes) else value.encode("cp1252")
    return data[:width].ljust(width, pad)


def master_record(number, name, symbol, period="D", fields=7, first=1240101, last=1241231):
    """One 53-byte Master record; dates are stored values (YYYMMDD) as MBF singles."""
    return (bytes([number]) + struct.pack("<h", 0x65) + bytes([4 * fields, fields]) + b"\0\0" +
            text(name, 16) + b"\0 " + mbf(last) + mbf(first) + period.encode() +
            struct.pack("<h", 0) + text(symbol, 14) + b"\0 \0")


def master_file(records):
    return (struct.pack("<hh", len(records), len(records)) + text(b"test master", 49, b"\0") +
            b"".join(records))


def price_file(fields, rows):
    """A header record, then one record of `fields` MBF singles per row (missing fields zero)."""
    header = struct.pack("<hh", len(rows) + 1, len(rows) + 1).ljust(4 * fields, b"\0")
    body = b"".join(b"".join(mbf(row[i] if i < len(row) else 0.0) for i in range(fields))
                    for row in rows)
    return header + body


def write_price_folder(folder, securities):
    """A price data folder: `securities` is a list of (number, name, symbol, period, fields, rows);
    its MASTER and F<n>.DAT files are written in real folders' spellings. Returns the folder."""
    folder.mkdir(parents=True, exist_ok=True)
    records = []
    for number, name, symbol, period, fields, rows in securities:
        records.append(master_record(number, name, symbol, period, fields))
        (folder / ("F%d.DAT" % number)).write_bytes(price_file(fields, rows))
    (folder / "MASTER").write_bytes(master_file(records))
    return folder


def emaster_file(records):
    """An EMaster: a 192-byte header whose byte 0 is the record count, then one 192-byte record per
    (number, symbol, short name, long name): byte 2 the file number, the symbol at 11 (14 bytes),
    the short name at 32 (16 bytes), the long name at 139 (45 bytes), padded with NUL."""
    out = bytes([len(records)]).ljust(192, b"\0")
    for number, symbol, short, long_name in records:
        record = bytearray(192)
        record[2] = number
        record[11:25] = text(symbol, 14, b"\0")
        record[32:48] = text(short, 16, b"\0")
        record[139:184] = text(long_name, 45, b"\0")
        out += bytes(record)
    return out
