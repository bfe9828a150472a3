"""Read a Zoravy data file (Energy, Output or State) in any of its forms."""
import struct

MAGIC = 462639


def read_datafile(path):
    """Return (header, rows): the header as a dict and the records as lists."""
    with open(path, "rb") as f:
        first = f.readline().split()
        if len(first) < 2 or int(first[0]) != MAGIC:
            raise ValueError(path + " is not a Zoravy data file")
        code = int(first[1])
        h = {"kind": code // 100, "format": code // 10 % 10, "coord": code % 10}
        if h["kind"] == 0:
            raise ValueError(path + " is a save file")
        if h["kind"] != 1:
            h["idtag" if h["kind"] == 2 else "state_time"] = float(first[2])
            h["G"], h["c"], h["m0"] = (float(x) for x in first[3:6])
        t0, step, interval, ncols, width = f.readline().split()
        h.update(t0=float(t0), h=float(step), interval=float(interval),
                 ncols=int(ncols), width=int(width))
        third = f.readline().split()
        if h["kind"] == 1:
            h["refs"] = [float(x) for x in third]
        else:
            h["cols"] = [int(x) for x in third]
        if h["format"] == 3:
            h["refs"] = [float(x) for x in f.readline().split()]
        body = f.read()
    n = h["ncols"]
    if h["format"] == 0:
        values = [float(x) for line in body.splitlines()
                  if not line.startswith(b"#") for x in line.split()]
        rows = [values[k:k + n] for k in range(0, len(values) - n + 1, n)]
    else:
        kind, size = ("d", 8) if h["format"] == 2 else ("f", 4)
        whole = len(body) // (n * size) * (n * size)
        rows = [list(r) for r in struct.iter_unpack("=" + kind * n, body[:whole])]
        if h["format"] == 3:
            rows = [[v + ref for v, ref in zip(r, h["refs"])] for r in rows]
    return h, rows
