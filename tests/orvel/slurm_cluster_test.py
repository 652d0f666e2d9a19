#!/usr/bin/env python3
"""A batch run as a Slurm job array on a real single-node cluster, against the same batch run
unsharded.

The test starts munged, slurmctld and slurmd with a configuration of its own in a temporary
directory (its own cluster name, ports chosen free at start, state, spool, sockets and logs in
that directory), submits the batch with scripts/slurm-bench.sh and checks that the merged shards
give the table and the result lines of the unsharded batch. Then it cancels a running task of a
second submission with scancel, checks that merging names the missing shard and runs, resubmits
only that shard with --resume and compares again.

The daemons are stopped at the end whatever happens: by their pid files in a finally clause,
and, where the kernel allows it, the whole test runs in a PID namespace of its own, so that no
process it started outlives it even when it is killed.

Exit status 77 (a skip, not a pass) where no cluster can be started: Slurm or munge is not
installed, or the test does not run as root (slurmd starts jobs as root).

Usage: slurm_cluster_test.py ORVEL PLUGIN SLURM_BENCH_SCRIPT
"""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77
DAEMONS = ("munged", "slurmctld", "slurmd")
CLIENTS = ("sbatch", "squeue", "scancel", "scontrol", "sinfo")
# Figures that differ from one run of the same call to the next, the plug-in's path as given (the
# script gives it absolute), the shard that ran the line and the batch's plan, which the first
# line each process writes carries.
VARYING_FIELDS = {"plugin_seconds", "wall_seconds", "cpu_seconds", "peak_rss_bytes", "plugin", "shard",
                  "batch_plan"}


def log(text):
    print(text, flush=True)


def skip(reason):
    log(f"SKIP: {reason}")
    sys.exit(SKIP)


def find_tool(name):
    return shutil.which(name) or next(
        (p for p in (f"/usr/sbin/{name}", f"/sbin/{name}") if os.access(p, os.X_OK)), None)


def free_ports(count):
    sockets = [socket.socket(socket.AF_INET, socket.SOCK_STREAM) for _ in range(count)]
    try:
        for s in sockets:
            s.bind(("127.0.0.1", 0))
        return [s.getsockname()[1] for s in sockets]
    finally:
        for s in sockets:
            s.close()


def in_own_pid_namespace():
    """Re-runs this test as PID 1 of a new PID namespace (with its own /proc) when it can: the
    kernel then ends every process the test started once the test ends, however it ends."""
    if os.environ.get("ORVEL_SLURM_TEST_NAMESPACE") == "1":
        return
    unshare = shutil.which("unshare")
    if unshare is None:
        return
    command = [unshare, "--pid", "--fork", "--kill-child", "--mount-proc"]
    if subprocess.run(command + ["true"], stdout=subprocess.DEVNULL,
                      stderr=subprocess.DEVNULL).returncode != 0:
        log("note: no PID namespace here; the daemons are stopped by their pid files only")
        return
    os.environ["ORVEL_SLURM_TEST_NAMESPACE"] = "1"
    sys.stdout.flush()
    # exec: the test's runner then holds unshare, whose death ends the namespace's first
    # process and with it every process inside.
    os.execv(unshare, command + [sys.executable, os.path.abspath(__file__)] + sys.argv[1:])


class Cluster:
    """munged, slurmctld and slurmd, configured in and confined to one directory."""

    def __init__(self, root):
        self.root = root
        self.tools = {name: find_tool(name) for name in DAEMONS + CLIENTS}
        self.pid_files = {
            "slurmd": os.path.join(root, "slurmd.pid"),
            "slurmctld": os.path.join(root, "slurmctld.pid"),
            "munged": os.path.join(root, "munge", "munged.pid"),
        }
        # Client commands read this configuration; nothing of the caller's Slurm environment
        # (a test run inside a job of another cluster, say) leaks into them.
        self.env = {k: v for k, v in os.environ.items()
                    if not re.match(r"^(SLURM|SBATCH|SALLOC|SRUN|SQUEUE|SINFO|SCANCEL)_", k)}
        self.env["SLURM_CONF"] = os.path.join(root, "slurm.conf")
        self.node = "orvelnode"
        self.cluster_name = f"orvel{os.getpid()}x{os.urandom(3).hex()}"

    def run(self, *command, check=True, timeout=60, **options):
        result = subprocess.run(list(command), env=self.env, text=True, capture_output=True,
                                timeout=timeout, **options)
        if check and result.returncode != 0:
            raise AssertionError(f"{' '.join(command)} exited with {result.returncode}:\n"
                                 f"{result.stdout}{result.stderr}")
        return result

    def start(self):
        munge_dir = os.path.join(self.root, "munge")
        key_dir = os.path.join(self.root, "key")
        for d in ("munge", "state", "spool", "log"):
            os.makedirs(os.path.join(self.root, d))
        os.makedirs(key_dir, mode=0o700)
        # munged refuses a socket in a directory that others cannot enter, and a key that
        # others can read.
        os.chmod(self.root, 0o755)
        os.chmod(munge_dir, 0o755)
        key = os.path.join(key_dir, "munge.key")
        with open(os.open(key, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o400), "wb") as f:
            f.write(os.urandom(1024))
        self.munge_socket = os.path.join(munge_dir, "socket")
        self.run(self.tools["munged"], f"--socket={self.munge_socket}", f"--key-file={key}",
                 f"--pid-file={self.pid_files['munged']}",
                 f"--log-file={os.path.join(munge_dir, 'munged.log')}",
                 f"--seed-file={os.path.join(munge_dir, 'seed')}")

        host = socket.gethostname()
        cpus = len(os.sched_getaffinity(0))
        controller_port, node_port = free_ports(2)
        conf = f"""\
ClusterName={self.cluster_name}
SlurmctldHost={host}(127.0.0.1)
SlurmctldPort={controller_port}
SlurmdPort={node_port}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket={self.munge_socket}
StateSaveLocation={self.root}/state
SlurmdSpoolDir={self.root}/spool
SlurmctldPidFile={self.pid_files['slurmctld']}
SlurmdPidFile={self.pid_files['slurmd']}
SlurmctldLogFile={self.root}/log/slurmctld.log
SlurmdLogFile={self.root}/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SlurmdParameters=config_overrides
ReturnToService=2
KillWait=5
MinJobAge=4
NodeName={self.node} NodeHostname={host} NodeAddr=127.0.0.1 CPUs={cpus} State=UNKNOWN
PartitionName=batch Nodes={self.node} Default=YES MaxTime=INFINITE State=UP
"""
        with open(self.env["SLURM_CONF"], "w") as f:
            f.write(conf)
        self.run(self.tools["slurmctld"], "-f", self.env["SLURM_CONF"])
        self.run(self.tools["slurmd"], "-f", self.env["SLURM_CONF"], "-N", self.node)
        deadline = time.monotonic() + 60
        while True:
            state = self.run(self.tools["sinfo"], "-h", "-n", self.node, "-o", "%T",
                             check=False, timeout=20)
            if state.returncode == 0 and state.stdout.strip() == "idle":
                break
            if time.monotonic() > deadline:
                raise AssertionError(f"the node did not come up: {state.stdout}{state.stderr}\n"
                                     + self.logs())
            time.sleep(0.2)
        log(f"cluster {self.cluster_name} up: {cpus} processors, controller port "
            f"{controller_port}, node port {node_port}, in {self.root}")

    def logs(self):
        text = ""
        for name in ("log/slurmctld.log", "log/slurmd.log", "munge/munged.log"):
            path = os.path.join(self.root, name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    text += f"--- {name} (last lines)\n" + "".join(f.readlines()[-30:])
        return text

    def jobs(self):
        result = self.run(self.tools["squeue"], "-h", "-o", "%i %T", check=False, timeout=20)
        return result.stdout.split("\n") if result.returncode == 0 else []

    def stop(self):
        """Cancels every job of this cluster, then ends the daemons by their pid files (SIGTERM,
        then SIGKILL), checking each pid is still the daemon this test started."""
        if self.tools["scancel"] and os.path.exists(self.pid_files["slurmctld"]):
            self.run(self.tools["scancel"], "--user=root", check=False, timeout=20)
            deadline = time.monotonic() + 20
            while any(line.strip() for line in self.jobs()) and time.monotonic() < deadline:
                time.sleep(0.2)
        for name in ("slurmd", "slurmctld", "munged"):
            pid = self.daemon_pid(name)
            if pid is None:
                continue
            os.kill(pid, signal.SIGTERM)
            deadline = time.monotonic() + 10
            while self.daemon_pid(name) == pid and time.monotonic() < deadline:
                time.sleep(0.1)
            if self.daemon_pid(name) == pid:
                os.kill(pid, signal.SIGKILL)

    def daemon_pid(self, name):
        try:
            with open(self.pid_files[name]) as f:
                pid = int(f.read().split()[0])
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmdline = f.read()
        except (OSError, ValueError, IndexError):
            return None
        # Only the daemon started here: its command line names this test's directory.
        if name.encode() not in cmdline.split(b"\0")[0] or self.root.encode() not in cmdline:
            return None
        with open(f"/proc/{pid}/stat") as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                return None
        return pid


def wait_for(probe, done, seconds, what):
    deadline = time.monotonic() + seconds
    while True:
        value = probe()
        if done(value):
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}: {value}")
        time.sleep(0.05)


def read_lines(path):
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def run_key(line):
    return (line.get("file") or line.get("track"), line["seed_index"], line["plugin_sha256"])


def comparable(line):
    return {k: v for k, v in line.items() if k not in VARYING_FIELDS}


def table_without_times(text):
    """The summary table with the columns of measured time and resident memory left out (they
    differ from run to run; fuel, the plug-in's memory counters and outcomes do not)."""
    rows = [line for line in text.splitlines() if line.strip()]
    header_index = next(i for i, line in enumerate(rows) if re.match(r"^(track|file|directory) ", line))
    table = rows[header_index:]
    header = re.split(r"\s{2,}", table[0].strip())
    measured = ("time", "CPU", "RSS")
    keep = [i for i, name in enumerate(header) if not any(word in name for word in measured)]
    return [[re.split(r"\s{2,}", row.strip())[i] for i in keep] for row in table]


def check_same_batch(merged_lines, merged_table, unsharded_lines, unsharded_table):
    by_key = {}
    for line in merged_lines:
        key = run_key(line)
        assert key not in by_key, f"run {key} twice in the merged shards"
        by_key[key] = comparable(line)
    expected = {run_key(line): comparable(line) for line in unsharded_lines}
    assert by_key.keys() == expected.keys(), (
        f"runs only in the shards: {sorted(by_key.keys() - expected.keys())}; only unsharded: "
        f"{sorted(expected.keys() - by_key.keys())}")
    for key, line in expected.items():
        assert by_key[key] == line, f"run {key} differs:\n  shards:    {by_key[key]}\n  unsharded: {line}"
    assert merged_table == unsharded_table, (
        f"tables differ:\n  shards:    {merged_table}\n  unsharded: {unsharded_table}")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    orvel, plugin, script = (os.path.abspath(p) for p in sys.argv[1:4])
    missing = [name for name in DAEMONS + CLIENTS if find_tool(name) is None]
    if missing:
        skip(f"no Slurm cluster can start here: {', '.join(missing)} not installed "
             "(scripts/install-dependencies.sh installs slurm-wlm and munge)")
    if os.geteuid() != 0:
        skip("no Slurm cluster can start here: slurmd must run as root to start jobs, and this "
             "test does not run as root")
    in_own_pid_namespace()

    started = time.monotonic()
    root = tempfile.mkdtemp(prefix="orvel-slurm-test-")
    os.chmod(root, 0o755)  # munged's socket must be reachable through every directory above it
    cluster = Cluster(os.path.join(root, "cluster"))
    try:
        os.makedirs(cluster.root)
        cluster.start()
        # The batch: files of different sizes in a directory whose name has a space, the
        # plug-in a relative path with a space; two files no run solves (a few seconds each),
        # the others solved in milliseconds.
        work = os.path.join(root, "work dir")
        inputs = os.path.join(work, "cnf files")
        os.makedirs(inputs)
        shutil.copy(plugin, os.path.join(work, "the plugin.so"))
        for i, (variables, permille) in enumerate([(100, 4000), (20, 7000), (1600, 4000),
                                                  (200, 4200), (800, 4000), (10, 7000),
                                                  (400, 4000), (3200, 4000)]):
            seed = f"{i + 1:02x}" + "0" * 62
            subprocess.run([orvel, "generate", "--seed", seed, "--track",
                            f"variable_count={variables},clause_ratio_permille={permille}",
                            "--output", os.path.join(inputs, f"n{variables}-{permille}.cnf")],
                           check=True)
        # Words a shell would expand, split or run: they must reach orvel as they are.
        note = '{"note": "$(touch injected) `touch injected` * ; \\" \'"}'
        batch = ["cnf files/", "--seeds", "1..2", "--plugin", "the plugin.so",
                 "--hyperparameters", note]

        unsharded = subprocess.run([orvel, "bench", *batch, "--jobs", "4", "--output",
                                    "unsharded.jsonl"], cwd=work, env=cluster.env, text=True,
                                   capture_output=True, timeout=300)
        assert unsharded.returncode == 0, unsharded.stderr
        unsharded_lines = read_lines(os.path.join(work, "unsharded.jsonl"))
        unsharded_table = table_without_times(unsharded.stdout)
        assert len(unsharded_lines) == 16, unsharded.stdout

        # The whole array, waited for and merged by the script, in a directory whose name
        # holds what sbatch's file names and a shell would expand.
        batch_name = "batch $(touch injected) 100%a *"
        shards = subprocess.run([script, "--shards", "4", "--dir", batch_name, "--wait", "--",
                                 orvel, "bench", *batch], cwd=work, env=cluster.env, text=True,
                                capture_output=True, timeout=300)
        assert shards.returncode == 0, f"{shards.stdout}{shards.stderr}\n{cluster.logs()}"
        batch_dir = os.path.join(work, batch_name)
        merged_lines = [line for k in range(1, 5)
                        for line in read_lines(os.path.join(batch_dir, f"shard-{k}.jsonl"))]
        check_same_batch(merged_lines, table_without_times(shards.stdout), unsharded_lines,
                         unsharded_table)
        for line in merged_lines:
            assert line["plugin"] == os.path.join(work, "the plugin.so"), line["plugin"]
            assert line["hyperparameters"] == note, line["hyperparameters"]
        assert not os.path.exists(os.path.join(work, "injected"))
        assert sorted(os.listdir(batch_dir)) == sorted(
            ["command", "shards", "job.sh", "jobs", "submitted"] +
            [f"shard-{k}.{kind}" for k in range(1, 5) for kind in ("jsonl", "log")])
        log(f"4 shards merged give the unsharded batch ({len(merged_lines)} runs)")

        # A second submission, not waited for: once the shards without a run of a few seconds
        # have ended, a task still running is in such a run, and is cancelled.
        slow = {run_key(line) for line in unsharded_lines if line["wall_seconds"] > 1}
        slow_shards = {line["shard"].split("/")[0] for line in merged_lines
                       if run_key(line) in slow}
        assert slow and len(slow_shards) < 4, f"runs of seconds: {slow}, in shards {slow_shards}"
        def script_run(*arguments):
            return subprocess.run([script, *arguments], cwd=work, env=cluster.env, text=True,
                                  capture_output=True, timeout=300)
        second = "batch two"
        submitted = script_run("--shards", "4", "--dir", second, "--", orvel, "bench", *batch)
        assert submitted.returncode == 0, submitted.stderr
        job = submitted.stdout.strip()
        assert re.fullmatch(r"[0-9]+", job), submitted.stdout
        states = wait_for(lambda: [line.split() for line in cluster.jobs() if line.strip()],
                          lambda tasks: not tasks or all(
                              state == "RUNNING" and task.split("_")[1] in slow_shards
                              for task, state in tasks),
                          60, "the quick shards of the second array to end")
        running = [task for task, state in states if state == "RUNNING"]
        assert running, f"no task of {states} ran long enough to be cancelled"
        cancelled = int(running[0].split("_")[1])
        cluster.run(cluster.tools["scancel"], running[0])
        wait_for(cluster.jobs, lambda lines: not any(line.strip() for line in lines), 60,
                 "the second array to end")
        second_dir = os.path.join(work, second)
        kept = [line for k in range(1, 5)
                for line in read_lines(os.path.join(second_dir, f"shard-{k}.jsonl"))]
        missing = {run_key(line) for line in unsharded_lines} - {run_key(line) for line in kept}
        assert missing, f"the cancelled shard ({running[0]} of {states}) had made every run"
        merged = script_run("--dir", second, "--merge")
        assert merged.returncode == 8, f"{merged.returncode}\n{merged.stdout}{merged.stderr}"
        report = re.search(rf"^  shard {cancelled}/4: {len(missing)} of its \d+ runs missing"
                           r"(?: \(none of its lines was read\))?: (.*)$", merged.stderr, re.M)
        assert report, merged.stderr
        named = set(report.group(1).split("; "))
        assert named == {f"{file} with seed {seed}" for file, seed, _ in missing}, merged.stderr
        assert f"--resume --only {cancelled} --wait" in merged.stderr, merged.stderr
        log(f"task {running[0]} cancelled: the merge names its {len(missing)} missing runs")

        # Only the cancelled shard again, completing its file; then the batch is whole.
        resumed = script_run("--dir", second, "--resume", "--only", str(cancelled), "--wait")
        assert resumed.returncode == 0, f"{resumed.stdout}{resumed.stderr}\n{cluster.logs()}"
        resumed_lines = [line for k in range(1, 5)
                         for line in read_lines(os.path.join(second_dir, f"shard-{k}.jsonl"))]
        check_same_batch(resumed_lines, table_without_times(resumed.stdout), unsharded_lines,
                         unsharded_table)
        log(f"shard {cancelled} resumed: the batch is the unsharded one")
    finally:
        cluster.stop()
        leftovers = [name for name in DAEMONS if cluster.daemon_pid(name) is not None]
        if leftovers:
            log(f"error: still running after the test: {', '.join(leftovers)}")
        log(f"the test took {time.monotonic() - started:.1f} s")
        shutil.rmtree(root, ignore_errors=True)
    assert not leftovers
    log("passed")


if __name__ == "__main__":
    main()
