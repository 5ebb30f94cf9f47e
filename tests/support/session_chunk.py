"""Session chunks as op 18 writes them: "CEXK", the text's length (little-endian, the
closing NUL included) and the zlib-compressed session XML. Shared by the state checks
of castine-probe and the editor checks of gui-harness."""
import struct
import xml.etree.ElementTree as ET
import zlib

MAGIC = b"CEXK"


def make(text):
    """A chunk of the session text (bytes, its closing NUL included)."""
    return MAGIC + struct.pack("<I", len(text)) + zlib.compress(text)


def text_of(data):
    """The session text of a chunk; ValueError for anything else."""
    if len(data) < 8 or data[:4] != MAGIC:
        raise ValueError("not a session chunk (magic %r)" % data[:4])
    text = zlib.decompress(data[8:])
    if struct.unpack("<I", data[4:8])[0] != len(text):
        raise ValueError("length field %d, text %d" % (struct.unpack("<I", data[4:8])[0], len(text)))
    return text


def read(path):
    with open(path, "rb") as f:
        return text_of(f.read())


def session(path):
    """The session's root element ("Save")."""
    return ET.fromstring(read(path).rstrip(b"\0"))
