#!/usr/bin/env python3
"""What scripts/slurm-bench.sh refuses before it submits anything, each with its reason: no
Slurm is needed (the job array itself is run by slurm_cluster_test.py).

Usage: slurm_bench_script_test.py SLURM_BENCH_SCRIPT
"""

import os
import subprocess
import sys
import tempfile


def main():
    script = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="slurm-bench-script-") as work:
        recorded = os.path.join(work, "recorded")
        os.makedirs(recorded)
        with open(os.path.join(recorded, "command"), "wb") as f:
            f.write(b"\0".join([b"orvel", b"bench", b"a dir/", b"--seeds", b"1..2"]) + b"\0")
        with open(os.path.join(recorded, "shards"), "w") as f:
            f.write("4\n")
        with open(os.path.join(recorded, "shard-1.jsonl"), "w") as f:
            pass  # a task that was cancelled before its first run ended
        batch = ["--", "orvel", "bench", "a dir/", "--seeds", "1..2"]
        cases = [
            ("no directory", ["--shards", "4", *batch], "--dir DIR is needed"),
            ("no shard count", ["--dir", "fresh", *batch], "--shards N is needed"),
            ("not orvel bench", ["--shards", "4", "--dir", "fresh", "--", "orvel", "solve", "x"],
             "must be 'ORVEL bench ARGUMENT...'"),
            ("the script's --output", ["--shards", "4", "--dir", "fresh", *batch, "--output",
                                       "x.jsonl"], "the command must not give --output"),
            ("the script's --shard", ["--shards", "4", "--dir", "fresh", *batch, "--shard=2/4"],
             "the command must not give --shard"),
            ("a shard out of range", ["--shards", "4", "--dir", "fresh", "--only", "2,5", *batch],
             "--only '2,5': shards are numbered 1 to 4"),
            ("a list that is none", ["--shards", "4", "--dir", "fresh", "--only", "2;touch x",
                                     *batch], "expected shard numbers such as 3 or 2,5-7"),
            ("a backslash in the directory", ["--shards", "4", "--dir", "a\\b", *batch],
             "a backslash would stop sbatch"),
            ("a fresh batch over another", ["--shards", "4", "--dir", "recorded", *batch],
             "recorded already holds a batch"),
            ("nothing to resume", ["--dir", "fresh", "--resume", "--only", "1"],
             "holds no batch to resume"),
            ("another command resumed", ["--dir", "recorded", "--resume", "--", "orvel", "bench",
                                         "a dir/", "--seeds", "1..3"],
             "the command differs from the batch recorded"),
            ("another shard count resumed", ["--dir", "recorded", "--resume", "--shards", "8"],
             "has 4 shards, not 8"),
        ]
        failures = []
        for what, arguments, reason in cases:
            run = subprocess.run([script, *arguments], cwd=work, text=True, capture_output=True)
            if run.returncode != 2 or reason not in run.stderr:
                failures.append(f"{what}: exit {run.returncode}, {run.stderr.strip()!r}")
        # Refused before anything is written: no new batch directory, the recorded one as it was.
        if os.path.exists(os.path.join(work, "fresh")):
            failures.append("a refused submission left the directory 'fresh' behind")
        if sorted(os.listdir(recorded)) != ["command", "shard-1.jsonl", "shards"]:
            failures.append(f"the recorded batch changed: {sorted(os.listdir(recorded))}")
        if os.path.exists(os.path.join(work, "x")):
            failures.append("a word of --only was run")
        # A merge with no result line yet is no complete batch.
        merge = subprocess.run([script, "--dir", "recorded", "--merge"], cwd=work, text=True,
                               capture_output=True)
        if merge.returncode != 8 or "has written a result line yet" not in merge.stderr:
            failures.append(f"merge of empty shards: exit {merge.returncode}, {merge.stderr!r}")
    for failure in failures:
        print(failure)
    print(f"{len(cases) + 1 - len(failures)} passed, {len(failures)} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
