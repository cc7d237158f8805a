#!/usr/bin/env python3
"""Synthetic pairs of identical analyzer trees for the benchmarks.

    gen_trees.py OUT KIND      KIND: big | realistic | onebig | small

Writes OUT/sdk/ip/corvane/zel (builtin) and OUT/cvr-zel (public) as two independent copies
(no hard links, so every byte is really read twice). Deterministic, and skipped when OUT
already holds a finished pair of the same kind.
"""
import os
import random
import sys

HDL_WORDS = ["logic", "always_ff", "posedge", "clk", "begin", "end", "assign", "wire", "reg",
             "module", "endmodule", "input", "output", "parameter", "case", "endcase", "if",
             "else", "<=", "=", "data", "valid", "ready", "addr", "count", "state", "next"]


def hdl_text(rng, size):
    lines, total = [], 0
    while total < size:
        line = "  " + " ".join(rng.choice(HDL_WORDS) for _ in range(rng.randint(3, 10))) + ";\n"
        lines.append(line)
        total += len(line)
    return "".join(lines).encode()


def plan(kind, rng):
    """Yields (relative path, content) pairs."""
    yield "ip.yml", b"# synthetic\nname: zel\nversion: 1\nsources:\n  - hdl/top.sv\n"
    if kind == "onebig":
        yield "data/capture.bin", bytes(rng.getrandbits(8) for _ in range(1 << 20)) * 200
        return
    if kind == "realistic":
        # 20 folders, as an IP's source tree has them.
        folders = ["hdl", "doc", "scripts", "tests"]
        folders += [f"hdl/{unit}" for unit in ("core", "axi", "capture", "trigger", "fifo",
                                                "regs", "clocking", "debug")]
        folders += [f"tests/{unit}" for unit in ("core", "axi", "capture", "trigger")]
        folders += ["doc/images", "scripts/tcl", "constraints", "examples"]
        for i in range(320):
            folder = folders[i % len(folders)]
            ext = {"doc": ".md", "scripts": ".tcl"}.get(folder, ".sv" if i % 3 else ".vhd")
            yield f"{folder}/unit_{i:03d}{ext}", hdl_text(rng, rng.randint(2000, 14000))
        return
    if kind == "small":
        # 200,000 files of about 1 KB in 2,000 folders: the per-file work, not the bytes.
        for i in range(200000):
            rel = f"lib{i % 20:02d}/grp{(i // 20) % 100:02d}/f{i:06d}.sv"
            yield rel, hdl_text(rng, rng.randint(600, 1400))
        return
    # big: 20,000 files in nested folders, ~100 MB of small files plus 10 files of 10 MB.
    for i in range(19990):
        rel = f"lib{i % 20:02d}/grp{(i // 20) % 25:02d}/sub{(i // 500) % 4}/f{i:05d}.sv"
        yield rel, hdl_text(rng, rng.randint(1000, 9000))
    block = hdl_text(rng, 1 << 20)
    for i in range(10):
        yield f"data/blob{i}.bin", block * 10 + bytes([i])


def main():
    out, kind = sys.argv[1], sys.argv[2]
    stamp = os.path.join(out, f".done-{kind}")
    if os.path.exists(stamp):
        return
    rng = random.Random(42)
    roots = [os.path.join(out, "sdk", "ip", "corvane", "zel"), os.path.join(out, "cvr-zel")]
    os.makedirs(os.path.join(out, "sdk", "sdk", "cli"), exist_ok=True)
    for rel, content in plan(kind, rng):
        for root in roots:
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
    open(stamp, "w").close()


if __name__ == "__main__":
    main()
