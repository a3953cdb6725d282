"""Messages for the console's transfers: bytes whose position shows in their
value, and a file of them for a client's -f while a block runs."""

import os
import tempfile


def pattern(length):
    """Bytes whose position shows in their value, zeros and line feeds among
    them, so that a lost, shifted or translated byte shows."""
    block = bytes((i * 131 + i // 251) & 0xff for i in range(65536))
    return (block * (length // len(block) + 1))[:length]


class PatternFile:
    """A file of the `length` bytes of `pattern` (`data`) at `path`, removed
    when the block ends."""

    def __init__(self, length, prefix="message-"):
        self.data = pattern(length)
        handle, self.path = tempfile.mkstemp(prefix=prefix)
        with os.fdopen(handle, "wb") as f:
            f.write(self.data)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        os.unlink(self.path)
        return False
