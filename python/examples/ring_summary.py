#!/usr/bin/env python3
"""The ring of the sample world from Python: bake it, count the placements
per model and find the tallest placement (the one standing highest).

    PYTHONPATH=build/dev/python python3 python/examples/ring_summary.py build/dev/sample-world
"""

import sys

import numpy as np

import quillmoor

folder = sys.argv[1] if len(sys.argv) > 1 else "build/dev/sample-world"
world = quillmoor.World(f"{folder}/client_portal.dat", f"{folder}/client_cell_1.dat")

# The ring: x A3..AF, y AE..BA, each landblock id 0xXXYY.
ring = [x << 8 | y for x in range(0xA3, 0xB0) for y in range(0xAE, 0xBB)]
rows = world.bake_many(ring, threads=2)
print(f"{len(rows)} placements in {len(np.unique(rows['landblock']))} of {len(ring)} landblocks")

models, counts = np.unique(rows["obj_id"], return_counts=True)
kinds = {0x01: "graphics object", 0x02: "setup model"}
for model, count in sorted(zip(models.tolist(), counts.tolist()), key=lambda mc: (-mc[1], mc[0])):
    print(f"  0x{model:08X} {kinds.get(model >> 24, '?'):16} {count:5}")

i = int(np.argmax(rows["z"]))
print(f"tallest: 0x{rows['obj_id'][i]:08X} in 0x{rows['landblock'][i]:04X} "
      f"at x={rows['x'][i]!s} y={rows['y'][i]!s}, z={rows['z'][i]!s}, scale {rows['scale'][i]!s}")
