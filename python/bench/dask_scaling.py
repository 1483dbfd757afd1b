#!/usr/bin/python3
"""Records per second of fcat.dask on a LocalCluster of 1, 2, 4, 8 worker processes, side
by side with `fcat match --jsonl` in one process (the anchor) on the same records.

The inventory is generated: hosts x files, most files shared by many hosts (a fleet runs
the same distribution), some unique to a host, as JSON lines with a "host" key. The CLI
reads the same lines without it. Each figure is the fastest and the median of the
repetitions, and its ratio to the anchor's median of the same run.

    PYTHONPATH=build/release/python python/bench/dask_scaling.py \\
        --cli build/release/tools/fcat/fcat --records 2000000
"""

import argparse
import json
import os
import random
import statistics
import subprocess
import tempfile
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

NAMES = ["bash", "ssh", "scp", "sshd", "curl", "wget", "tar", "gzip", "xz", "zstd", "gcc-12",
         "g++-12", "cc1", "make", "cmake", "ninja", "git", "gdb", "python3.11", "perl", "vim",
         "nano", "systemctl", "journalctl", "apt", "dpkg", "rsync", "nc", "nmap", "openssl",
         "sudo", "su", "ls", "cp", "mv", "rm", "find", "grep", "sed", "awk", "setup.exe",
         "install.sh", "run.sh", "a.out", "node", "java", "docker", "kubectl", "ansible", "zip"]
PACKAGES = ["bash", "openssh-client", "openssh-server", "curl", "wget", "tar", "gzip",
            "xz-utils", "zstd", "gcc-12", "g++-12", "make", "cmake", "ninja-build", "git",
            "gdb", "python3.11", "perl-base", "vim", "nano", "systemd", "apt", "dpkg", "rsync",
            "netcat-openbsd", "nmap", "openssl", "sudo", "coreutils", "findutils", "grep", ""]


def distinct_files(count, rng):
    files = []
    for number in range(count):
        name = rng.choice(NAMES)
        package = rng.choice(PACKAGES)
        directory = rng.choice(["/usr/bin", "/usr/sbin", "/usr/lib/gcc/x86_64-linux-gnu/12",
                                "/opt/tools", "/home/user/bin", "/tmp"])
        record = {"name": name, "path": f"{directory}/{name}" if number % 3 else f"{directory}/{name}.{number}",
                  "md5": f"{rng.getrandbits(128):032x}", "file-format": rng.choice([0, 1, 1, 1, 2, 3, 4]),
                  "signature-flags": rng.choice([0, 1, 3, 7, 7, 7])}
        if package:
            record.update({"package-name": package, "product": package.split("-")[0],
                           "product-version": f"{rng.randint(1, 14)}.{rng.randint(0, 9)}.{rng.randint(0, 20)}"})
        files.append(record)
    return files


def write_inventory(directory, records, hosts, seed=1):
    rng = random.Random(seed)
    shared = distinct_files(2000, rng)
    per_host = max(1, records // hosts)
    with_host = os.path.join(directory, "inventory.jsonl")
    without_host = os.path.join(directory, "inventory-cli.jsonl")
    written = 0
    with open(with_host, "w") as dask_file, open(without_host, "w") as cli_file:
        for host in range(hosts):
            for _ in range(per_host):
                # Nine in ten files are the fleet's common ones, skewed towards a few.
                if rng.random() < 0.9:
                    record = shared[min(int(rng.paretovariate(1.2)) - 1, len(shared) - 1)]
                else:
                    record = distinct_files(1, rng)[0]
                line = json.dumps(record)
                cli_file.write(line + "\n")
                dask_file.write(json.dumps(dict(record, host=f"host-{host:06d}")) + "\n")
                written += 1
    return with_host, without_host, written


def time_cli(cli, package, path, cache):
    with open(path) as stdin:
        start = time.perf_counter()
        subprocess.run([cli, "--package", package, "--cache", cache, "match", "--jsonl"],
                       stdin=stdin, stdout=subprocess.DEVNULL, check=False)
        return time.perf_counter() - start


def time_dask(workers, package, path, records, repetitions, blocksize):
    from distributed import Client, LocalCluster

    import fcat.dask

    times = []
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        # Every worker builds its categorizer before the clock starts.
        fcat.dask.prepare(client, package)
        for repetition in range(repetitions):
            # A name of its own for each run: the scheduler hands back results of an equal
            # graph that it still holds instead of computing them again.
            alias = f"{path}.{workers}.{repetition}"
            os.link(path, alias)
            inventory = fcat.dask.read_inventory(alias, blocksize=blocksize)
            start = time.perf_counter()
            counted = fcat.dask.categorize(inventory, package).count().compute()
            times.append(time.perf_counter() - start)
            os.unlink(alias)
            assert counted == records, counted
    return times


def time_threads(threads, package, path, repetitions, cache):
    """match_many over the records split between threads of one process: the GIL is
    released while matching, so the threads overlap."""
    import concurrent.futures

    import fcat

    with open(path) as lines:
        records = [json.loads(line) for line in lines]
    categorizer = fcat.Categorizer(package=package, cache=cache)
    chunks = [records[i::threads] for i in range(threads)]
    times = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=threads) as pool:
        for _ in range(repetitions):
            start = time.perf_counter()
            list(pool.map(categorizer.match_many, chunks))
            times.append(time.perf_counter() - start)
    return times


def figure(records, times, anchor):
    rates = [records / t for t in times]
    return (f"fastest {max(rates):>10,.0f}/s  median {statistics.median(rates):>10,.0f}/s  "
            f"x{statistics.median(rates) / anchor:.2f} of the CLI")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cli", required=True)
    parser.add_argument("--package", default=os.path.join(SOURCE_DIR, "examples/packages/linux/index.xml"))
    parser.add_argument("--records", type=int, default=2_000_000)
    parser.add_argument("--hosts", type=int, default=2000)
    parser.add_argument("--workers", default="1,2,4,8", help="worker counts (empty: none)")
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--blocksize", default="16MiB")
    parser.add_argument("--threads", default="1,2,4",
                        help="thread counts for match_many in one process (empty: none)")
    options = parser.parse_args()

    with tempfile.TemporaryDirectory() as directory:
        with_host, without_host, records = write_inventory(directory, options.records, options.hosts)
        cache = os.path.join(directory, "cli.cache")
        time_cli(options.cli, options.package, without_host, cache)  # compiles the package
        cli_times = [time_cli(options.cli, options.package, without_host, cache)
                     for _ in range(options.repetitions)]
        anchor = statistics.median(records / t for t in cli_times)
        print(f"{records:,} records, {options.hosts:,} hosts, {os.cpu_count()} cores")
        print(f"fcat match --jsonl, 1 process   {figure(records, cli_times, anchor)}")
        for threads in [int(t) for t in options.threads.split(",") if t]:
            times = time_threads(threads, options.package, without_host, options.repetitions,
                                 os.path.join(directory, "threads.cache"))
            print(f"match_many, {threads} thread{'s' if threads > 1 else ' '}        "
                  f"{figure(records, times, anchor)}")
        for workers in [int(w) for w in options.workers.split(",") if w]:
            times = time_dask(workers, options.package, with_host, records, options.repetitions,
                              options.blocksize)
            print(f"fcat.dask, {workers} worker{'s' if workers > 1 else ' '}        "
                  f"{figure(records, times, anchor)}")


if __name__ == "__main__":
    main()
