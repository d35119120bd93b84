"""Where the conformance tests find their databases."""
import os


def walk_all(fixtures):
    """os.walk over the fixtures and over the Access-made encoded databases
    beside them ($MARLOVENT_ENCODED, else the folder `encoded` next to the
    fixture folder), when that folder is there."""
    encoded = os.environ.get("MARLOVENT_ENCODED") or os.path.join(os.path.dirname(os.path.abspath(fixtures)),
                                                                   "encoded")
    yield from os.walk(fixtures)
    if os.path.isdir(encoded):
        yield from os.walk(encoded)
