"""Incompressible input: random bytes through both levels beside gzip, zstd and
xz, and level 1's memory on them beside its memory on English.

    /usr/bin/python3 bench/bench_incompressible.py          # 20 MB of random bytes
    /usr/bin/python3 bench/bench_incompressible.py --mb 5

Blocks that would grow are stored, so a file of random bytes is the input plus
its framing: the 5-byte file header, 16 bytes per block and the 32 bytes of
end marker and trailer. PASS when each level's file is no larger than that.
Memory is the peak resident size of `quibra -c -T 1` under /usr/bin/time, on
4 MiB (one block) of random bytes and of English text (bench_cli.py's): PASS
when random bytes take no more than English.
"""
import argparse
import os
import subprocess
import sys
import tempfile
from pathlib import Path

from bench_cli import make_text, quibra_program

BLOCK = 4 << 20
PEERS = {"gzip -9": ["gzip", "-9", "-c"], "zstd -19": ["zstd", "-19", "-c", "-q"], "xz -9": ["xz", "-9", "-c"]}


def compressed_size(command, source):
    with open(source, "rb") as data:
        return len(subprocess.run(command, stdin=data, stdout=subprocess.PIPE, check=True).stdout)


def peak_kib(command, source):
    with open(source, "rb") as data:
        result = subprocess.run(["/usr/bin/time", "-f", "%M", *command], stdin=data,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return int(result.stderr.decode().split()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mb", type=float, default=20, help="random bytes in MB (10^6 bytes)")
    args = parser.parse_args()
    program = quibra_program()
    size = int(args.mb * 1e6)
    blocks = -(-size // BLOCK)
    limit = size + 5 + 16 * blocks + 32
    print(f"{size:,} random bytes, {blocks} blocks: input + framing = {limit:,} bytes; "
          f"load average {os.getloadavg()[0]:.2f}")
    failed = False
    with tempfile.TemporaryDirectory() as work:
        random_path = Path(work) / "random"
        random_path.write_bytes(os.urandom(size))
        for level in (1, 2):
            got = compressed_size([program, "-c", "--level", str(level)], random_path)
            verdict = "PASS" if got <= limit else "FAIL"
            failed |= verdict == "FAIL"
            print(f"quibra --level {level}: {got:>12,} bytes  {verdict} (target: <= {limit:,})")
        for name, command in PEERS.items():
            print(f"{name:>16}: {compressed_size(command, random_path):>12,} bytes")
        one_block = {"random": Path(work) / "random-block", "English": Path(work) / "english-block"}
        one_block["random"].write_bytes(random_path.read_bytes()[:BLOCK] if size >= BLOCK else os.urandom(BLOCK))
        one_block["English"].write_bytes(make_text(BLOCK, 2024)[:BLOCK])
        peaks = {name: peak_kib([program, "-c", "-T", "1"], path) for name, path in one_block.items()}
        verdict = "PASS" if peaks["random"] <= peaks["English"] else "FAIL"
        failed |= verdict == "FAIL"
        print(f"level 1 peak memory, one 4 MiB block: random {peaks['random'] / 1024:.0f} MiB, "
              f"English {peaks['English'] / 1024:.0f} MiB  {verdict} (target: random <= English)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
