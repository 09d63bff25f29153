#!/usr/bin/env python3
"""Mutation loop over a sanitizer build: mutates a seed file, runs a command on it, keeps
inputs that give a sanitizer report, a crash signal or a hang in <out>/crash-*.

usage: mutfuzz.py --seeds DIR --file PATH --out DIR [--secs N] -- command args...
PATH is the input file the command reads; it is rewritten for every run."""
import argparse, os, random, subprocess, sys, time, hashlib

TOKENS = [b"(", b")", b",", b"'", b"''", b"=", b"&", b"&&", b".", b"*", b"/*", b"//", b" ", b"\n",
          b"99999999999", b"-1", b"0", b"4294967296", b"A" * 300, b"(" * 50, b"\x00", b"\xff",
          b"DD ", b"EXEC ", b"JOB ", b"PROC ", b"PEND", b"SET ", b"INCLUDE ", b"JCLLIB ", b"IF ",
          b"DSN=", b"DCB=(", b"PARM=", b"COND=(", b"DISP=(", b"SPACE=(", b"SYSOUT=(", b"&SYSDIR",
          b"PATH(", b"EXT(", b"%", b"%s%n", b"\t", b"\r\n", b" " * 80, b"X" * 72 + b"\n"]

def mutate(data, seeds):
    data = bytearray(data)
    for _ in range(random.randint(1, 6)):
        op = random.randint(0, 8)
        n = len(data)
        if op == 0 and n:
            i = random.randrange(n); data[i] ^= 1 << random.randrange(8)
        elif op == 1 and n:
            i = random.randrange(n); data[i] = random.randrange(256)
        elif op == 2:
            i = random.randint(0, n); data[i:i] = random.choice(TOKENS)
        elif op == 3 and n:
            i = random.randrange(n); j = min(n, i + random.randint(1, 64)); del data[i:j]
        elif op == 4 and n:
            i = random.randrange(n); j = min(n, i + random.randint(1, 64)); k = random.randint(0, n)
            data[k:k] = data[i:j] * random.randint(1, 4)
        elif op == 5:
            other = random.choice(seeds)
            if other:
                i = random.randrange(len(other)); j = min(len(other), i + random.randint(1, 200))
                k = random.randint(0, n); data[k:k] = other[i:j]
        elif op == 6 and n >= 4:
            # interesting 32-bit values, both byte orders
            i = random.randrange(n - 3)
            v = random.choice([0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFF, 0x10000, 24, 4096, 255, 256])
            order = random.choice(["big", "little"])
            data[i:i + 4] = v.to_bytes(4, order)
        elif op == 7 and n:
            i = random.randrange(n); data[i:i + 1] = bytes([random.choice([0, 0xFF, 0x7F, 0x80, 0x40, 1])])
        elif op == 8 and n:
            data = data[:random.randint(0, n)]
    return bytes(data)

BAD = [b"ERROR: AddressSanitizer", b"ERROR: LeakSanitizer", b"runtime error:", b"AddressSanitizer:",
       b"UndefinedBehaviorSanitizer"]

def main():
    p = argparse.ArgumentParser()
    p.add_argument("--seeds", required=True)
    p.add_argument("--file", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--secs", type=int, default=600)
    p.add_argument("--timeout", type=float, default=5)
    p.add_argument("--cwd", default=None)
    p.add_argument("cmd", nargs=argparse.REMAINDER)
    a = p.parse_args()
    cmd = a.cmd[1:] if a.cmd and a.cmd[0] == "--" else a.cmd
    seeds = [open(os.path.join(a.seeds, f), "rb").read() for f in sorted(os.listdir(a.seeds))]
    os.makedirs(a.out, exist_ok=True)
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0:malloc_limit_mb=2048",
               UBSAN_OPTIONS="print_stacktrace=1")
    end = time.time() + a.secs
    runs = found = 0
    seen = set()
    while time.time() < end:
        data = mutate(random.choice(seeds), seeds)
        with open(a.file, "wb") as f:
            f.write(data)
        try:
            r = subprocess.run(cmd, cwd=a.cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=a.timeout)
            err = r.stderr + r.stdout
            bad = r.returncode < 0 or any(b in err for b in BAD)
            kind = "crash"
        except subprocess.TimeoutExpired:
            bad, kind, err = True, "hang", b"timeout"
        except OSError:
            time.sleep(1)
            continue
        runs += 1
        if runs % 500 == 0:
            print(f"runs {runs}", flush=True)
        if bad:
            # one kept input per distinct first report line
            line = next((l for l in err.splitlines() if any(b in l for b in BAD)), err[:80])
            key = hashlib.sha1(line).hexdigest()[:10]
            if key not in seen:
                seen.add(key)
                found += 1
                with open(os.path.join(a.out, f"{kind}-{key}"), "wb") as f:
                    f.write(data)
                with open(os.path.join(a.out, f"{kind}-{key}.log"), "wb") as f:
                    f.write(err[-6000:])
                print(f"[{runs}] {kind} {key}: {line[:150]!r}", flush=True)
    print(f"runs {runs}, distinct faults {found}")

if __name__ == "__main__":
    main()
