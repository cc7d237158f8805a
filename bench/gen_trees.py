#!/usr/bin/env python3
"""Synthetic pairs of identical analyzer trees for the benchmarks.

    gen_trees.py OUT KIND      KIND: big | realistic | onebig | small | million | spread100k

Writes OUT/sdk/ip/corvane/zel (builtin) and OUT/cvr-zel (public) as two independent copies
(no hard links, so every byte is really read twice). Deterministic, and skipped when OUT
already holds a finished pair of the same kind.

million (1,000,000 files) and spread100k (the first 100,000 of the same plan, for profiling
memory) are trees of small files spread as a large source tree spreads them: libraries of
units, each with its hdl, tests, doc and scripts folders, some with a level more, about a
hundred files a folder, names of 5 to 50 characters. Their contents are slices of one text,
each file headed by its own path, so that generating them takes a minute or two, written by a
few processes at once.
"""
import multiprocessing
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


SPREAD_FILES = {"million": 1_000_000, "spread100k": 100_000}
LIBRARIES = ["zel", "axi_interconnect", "capture", "pcie_gen3_endpoint", "ddr4_controller",
             "eth", "ethernet_mac_10g", "uart", "spi_flash_loader", "i2c_master", "dma",
             "crc32", "jesd204b_receiver", "timestamp", "video_scaler", "hdmi_tx", "fir",
             "fft_radix4_pipeline", "trigger_unit", "logic_analyzer_core"]
AREAS = ["hdl", "hdl", "hdl", "tests", "tests", "doc", "scripts", "constraints", "examples"]
UNITS = ["core", "axi", "regs", "fifo", "clocking", "debug", "state_machines", "async_bridge",
         "lane", "packetizer", "cdc_synchronizers", "top"]
SUBS = ["", "", "rtl", "gen", "tb", "vectors", "legacy_v1"]
STEMS = ["ctrl", "fifo", "sync", "arbiter", "pkt", "decoder", "encoder", "mux", "demux", "reg",
         "shift", "counter", "timer", "bridge", "adapter", "buffer", "ram_dual_port", "lfsr",
         "scrambler", "deskew", "aligner", "checker", "monitor", "driver", "sequence", "scoreboard"]
EXTS = [".sv", ".sv", ".sv", ".vhd", ".v", ".svh", ".tcl", ".md", ".py", ".xdc"]


def spread_plan(count, rng):
    """(relative path, offset, size) of each file of a spread tree: folders of 40 to 160 files,
    one file name of 5 to 50 characters each."""
    files, i = [], 0
    while i < count:
        folder = "/".join(x for x in (rng.choice(LIBRARIES), rng.choice(AREAS),
                                      rng.choice(UNITS), rng.choice(SUBS)) if x)
        for _ in range(min(rng.randint(40, 160), count - i)):
            words = "_".join(rng.choice(STEMS) for _ in range(rng.choice((0, 1, 1, 2, 3))))
            name = f"{words}_{i:x}" if words else f"u{i:x}"
            files.append((f"{folder}/{name}{rng.choice(EXTS)}", rng.randrange(1 << 21),
                          rng.randint(100, 2000)))
            i += 1
    return files


def write_spread(job):
    roots, text, files = job
    made = set()
    for rel, offset, size in files:
        content = f"// {rel}\n".encode() + text[offset:offset + size]
        folder = os.path.dirname(rel)
        for root in roots:
            if (root, folder) not in made:
                os.makedirs(os.path.join(root, folder), exist_ok=True)
                made.add((root, folder))
            fd = os.open(os.path.join(root, rel), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            os.write(fd, content)
            os.close(fd)


def generate_spread(roots, count, rng):
    text = hdl_text(rng, (1 << 21) + 4096)
    files = spread_plan(count, rng)
    files.append(("ip.yml", 0, 0))
    pieces = 3
    step = (len(files) + pieces - 1) // pieces
    with multiprocessing.Pool(pieces) as pool:
        pool.map(write_spread, [(roots, text, files[k:k + step]) for k in range(0, len(files), step)])
    for root in roots:
        with open(os.path.join(root, "ip.yml"), "wb") as f:
            f.write(b"# synthetic\nname: zel\nversion: 1\nsources:\n  - hdl/top.sv\n")


def main():
    out, kind = sys.argv[1], sys.argv[2]
    stamp = os.path.join(out, f".done-{kind}")
    if os.path.exists(stamp):
        return
    rng = random.Random(42)
    roots = [os.path.join(out, "sdk", "ip", "corvane", "zel"), os.path.join(out, "cvr-zel")]
    os.makedirs(os.path.join(out, "sdk", "sdk", "cli"), exist_ok=True)
    if kind in SPREAD_FILES:
        generate_spread(roots, SPREAD_FILES[kind], rng)
        open(stamp, "w").close()
        return
    for rel, content in plan(kind, rng):
        for root in roots:
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(content)
    open(stamp, "w").close()


if __name__ == "__main__":
    main()
