"""Quorbel against the fastest exact kNN searches a user can pick, in one
run: nanoflann's kd-tree (leaf sizes 10 and 32), FAISS's exact flat index
and scikit-learn's brute-force and kd-tree searches, on the same files
(make_data.R), each run a process of its own so that its resident peak is
its own.  Rounds alternate the tools (the order turns each round), so a
change of the machine's load falls on all of them; each figure is the
median of the rounds.  Every shape is run on one thread and on every core.

Peers that would scan every pair of a shape beyond 10^10 pairs, and
kd-trees beyond 20 variables (where a tree visits nearly every record),
are left out and said so.

    python3 anchors.py BUILD_DIR DATA_DIR [--rounds N] [--shapes a,b,...]
"""
import argparse
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SHAPES = ["test10", "test50", "loo200k", "loo1m", "W1", "letter", "satellite"]
MOST_PAIRS = 1e10
MOST_TREE_VARIABLES = 20
TIMEOUT_SECONDS = 900


def read_shape(folder):
    with open(os.path.join(folder, "shape.txt")) as f:
        n_train, n_test, p, classes, k, loo = (int(v) for v in f.read().split())
    return dict(n_train=n_train, n_test=n_test, p=p, classes=classes, k=k, loo=loo == 1)


def describe(name, s):
    kind = "leave-one-out on %d" % s["n_train"] if s["loo"] else "%d test against %d" % (s["n_test"], s["n_train"])
    return "%s: %s x %d variables, %d classes, k = %d" % (name, kind, s["p"], s["classes"], s["k"])


def tools_for(s, build):
    """Each tool's command for a shape ({dir} and {threads} filled in at
    the run), and the reason it is left out, or None."""
    python = sys.executable
    peers = os.path.join(HERE, "python_peers.py")
    nanoflann = os.path.join(build, "bench", "nanoflann_anchor")
    pairs = float(s["n_train"]) * s["n_test"]
    tree_out = "a tree at %d variables" % s["p"] if s["p"] > MOST_TREE_VARIABLES else None
    brute_out = "%.1e pairs" % pairs if pairs > MOST_PAIRS else None
    missing = None if os.path.exists(nanoflann) else "not built (libnanoflann-dev)"
    tools = [("Quorbel", [os.path.join(build, "bench", "quorbel_anchor"), "{dir}", "{threads}"], None)]
    for leaf in (10, 32):
        tools.append(("nanoflann leaf %d" % leaf, [nanoflann, "{dir}", "{threads}", str(leaf)], tree_out or missing))
    for label, tool, out in (("FAISS flat", "faiss", brute_out), ("sklearn brute", "sklearn-brute", brute_out),
                             ("sklearn kd-tree", "sklearn-kd", tree_out)):
        tools.append((label, [python, peers, "{dir}", "{threads}", tool], out))
    return tools


def run_one(command, folder, threads):
    argv = [a.replace("{dir}", folder).replace("{threads}", str(threads)) for a in command]
    try:
        out = subprocess.run(argv, capture_output=True, text=True, timeout=TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        return None
    if out.returncode != 0:
        sys.stderr.write(out.stderr)
        return None
    fields = dict(item.split("=") for item in out.stdout.split())
    return {key: float(value) for key, value in fields.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("data")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--shapes", default=",".join(SHAPES))
    args = parser.parse_args()
    shapes = args.shapes.split(",")
    subprocess.run(["Rscript", os.path.join(HERE, "make_data.R"), args.data] + shapes, check=True)
    cores = os.cpu_count() or 1
    with open("/proc/loadavg") as f:
        print("%d cores, %d rounds, load average %s" % (cores, args.rounds, " ".join(f.read().split()[:3])))
    for name in shapes:
        folder = os.path.join(args.data, name)
        if not os.path.exists(os.path.join(folder, "shape.txt")):
            print("\n%s: no data (mlbench is not installed)" % name)
            continue
        s = read_shape(folder)
        tools = tools_for(s, args.build)
        for threads in sorted({1, cores}):
            runs = {label: [] for label, _, _ in tools}
            usable = [(label, cmd) for label, cmd, out in tools if out is None]
            for r in range(args.rounds):
                turn = r % len(usable)
                for label, cmd in usable[turn:] + usable[:turn]:
                    result = run_one(cmd, folder, threads)
                    if result is not None:
                        runs[label].append(result)
            print("\n%s, %d thread%s" % (describe(name, s), threads, "" if threads == 1 else "s"))
            print("  %-18s %10s %10s %10s %16s" % ("tool", "seconds", "peak MB", "error", "peer : Quorbel"))
            quorbel = runs["Quorbel"]
            quorbel_seconds = statistics.median(r["seconds"] for r in quorbel) if quorbel else None
            for label, _, out in tools:
                if out is not None:
                    print("  %-18s left out: %s" % (label, out))
                    continue
                if not runs[label]:
                    print("  %-18s failed or timed out" % label)
                    continue
                seconds = statistics.median(r["seconds"] for r in runs[label])
                peak = max(r["peak_mb"] for r in runs[label])
                ratio = "%.2f" % (seconds / quorbel_seconds) if quorbel_seconds else "-"
                print("  %-18s %10.3f %10.0f %10.4f %16s" % (label, seconds, peak, runs[label][-1]["error"], ratio))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
