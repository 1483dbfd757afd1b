#!/usr/bin/env bash
# The latency fcatd and fapolicyd add to fork+exec of a small program, measured in one
# run inside a private mount namespace on a ramfs of its own (no other mount of the
# machine may be a ramfs: fapolicyd picks mounts by filesystem type). Both agents watch
# only that ramfs; fapolicyd's configuration, database and run directories are bind-mounted
# over inside the namespace, so nothing of the machine's changes. Needs root.
#   bench/agent/run.sh BUILD_DIR [RUNS]
# BUILD_DIR is a release build configured with -DFCAT_BUILD_BENCH=ON (./dev bench).
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: bench/agent/run.sh BUILD_DIR [RUNS]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
runs=${2:-3000}
if [ "$(id -u)" -ne 0 ]; then
    echo "bench/agent/run.sh: needs root (fanotify permission events)" >&2
    exit 2
fi

if [ -z "${FCATD_BENCH_NAMESPACE:-}" ]; then
    if [ -n "$(findmnt -n -t ramfs)" ]; then
        echo "bench/agent/run.sh: a ramfs is mounted on this machine; not running" >&2
        exit 2
    fi
    exec env FCATD_BENCH_NAMESPACE=1 unshare --mount --propagation private "$0" "$build" "$runs"
fi

# From here on, in the private namespace.
latency=$build/bench/agent/fcatd_exec_latency
fcatd=$build/tools/fcatd/fcatd
fcat=$build/tools/fcat/fcat
work=$(mktemp -d /tmp/fcatd-bench-XXXXXX)
mnt=$work/mnt
agent_pid=
cleanup() {
    if [ -n "$agent_pid" ]; then kill -TERM "$agent_pid" 2>/dev/null || true; wait "$agent_pid" || true; fi
    umount -l /etc/fapolicyd /var/lib/fapolicyd /run/fapolicyd 2>/dev/null || true
    umount -l "$mnt" "$work/anchor" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$mnt" "$work/anchor"
mount -t ramfs fcatd-bench "$mnt"
chmod 755 "$mnt"
# The anchor program lives on a tmpfs that neither agent watches; it runs after every
# measured run.
mount -t tmpfs -o size=16m fcatd-bench-anchor "$work/anchor"
cp /bin/true "$work/anchor/tool"
mkdir -p "$mnt/bin" "$mnt/cold-fcatd" "$mnt/cold-fapolicyd" "$mnt/pkg"
cp /bin/true "$mnt/bin/tool"
cp /bin/true "$mnt/bin/blocked"
cold=300
for i in $(seq $cold); do
    for who in fcatd fapolicyd; do
        cp /bin/true "$mnt/cold-$who/t$i"
        printf '%d' "$i" >>"$mnt/cold-$who/t$i"   # a content of its own
    done
done
cat >"$mnt/pkg/index.xml" <<'XML'
<Package>
  <Description PackageVersion="2025-01-02T03:04:05Z"/>
  <Link file="cats.xml"/>
</Package>
XML
cat >"$mnt/pkg/cats.xml" <<'XML'
<Categories>
  <Category id="11111111-1111-1111-1111-111111111111" name="Blocked" description="b">
    <Criteria weight="5"><Equal field="File.Name" value="blocked"/></Criteria>
  </Category>
</Categories>
XML
cat >"$work/fcatd.toml" <<TOML
package = "$mnt/pkg/index.xml"
cache = "$work/fcatd.cache"
mode = "enforce"
watch = ["$mnt"]
socket = "$work/fcatd.sock"
[[rule]]
action = "deny"
categories = ["Blocked"]
TOML

measure() {  # NAME WARMUP RUNS PROGRAM...
    local name=$1 warmup=$2
    shift 2
    printf '{"row": "%s", "figures": %s}\n' "$name" \
        "$("$latency" --warmup "$warmup" --anchor "$work/anchor/tool" "$@")"
}

wait_until_denied() {  # the agent answers once the blocked program is refused
    for _ in $(seq 300); do
        if ! "$mnt/bin/blocked" 2>/dev/null; then return 0; fi
        sleep 0.1
    done
    echo "bench/agent/run.sh: the agent never denied $mnt/bin/blocked" >&2
    return 1
}

stop_agent() {
    kill -TERM "$agent_pid"
    wait "$agent_pid" || true
    agent_pid=
}

sleep 1.2   # fcatd keeps no decision about a file changed within the last second
results=$work/results.jsonl
: >"$results"
measure "no agent" 20 "$runs" "$mnt/bin/tool" | tee -a "$results"

"$fcatd" --policy "$work/fcatd.toml" >"$work/fcatd.log" 2>"$work/fcatd.err" &
agent_pid=$!
wait_until_denied
measure "fcatd warm" 20 "$runs" "$mnt/bin/tool" | tee -a "$results"
# Each cold program runs once: a decision cache miss, hashing included.
measure "fcatd cold" 0 "$cold" "$mnt"/cold-fcatd/t* | tee -a "$results"
"$fcat" agent --socket "$work/fcatd.sock" status | grep -E "cache_|latency_us|fail_decisions.total" >&2
stop_agent

if ! command -v fapolicyd >/dev/null; then
    echo "bench/agent/run.sh: fapolicyd is not installed; its row is left out" >&2
elif [ "$(findmnt -n -t ramfs | wc -l)" -ne 1 ]; then
    echo "bench/agent/run.sh: another ramfs is mounted; the fapolicyd row is left out" >&2
else
    # fapolicyd reads fixed paths: give it directories of its own, in this namespace only.
    for dir in etc lib run; do mkdir -p "$work/fapolicyd-$dir"; done
    mkdir -p "$work/fapolicyd-etc/rules.d" "$work/fapolicyd-etc/trust.d"
    cat >"$work/fapolicyd-etc/fapolicyd.conf" <<CONF
permissive = 0
nice_val = 14
q_size = 640
uid = root
gid = root
do_stat_report = 0
detailed_report = 0
db_max_size = 50
subj_cache_size = 1549
obj_cache_size = 8191
watch_fs = ramfs
trust = file
integrity = none
syslog_format = rule,dec,perm,auid,pid,exe,:,path,ftype,trust
rpm_sha256_only = 0
allow_filesystem_mark = 0
CONF
    cat >"$work/fapolicyd-etc/compiled.rules" <<RULES
deny perm=execute all : path=$mnt/bin/blocked
allow perm=any all : all
RULES
    cp "$work/fapolicyd-etc/compiled.rules" "$work/fapolicyd-etc/rules.d/10-bench.rules"
    : >"$work/fapolicyd-etc/fapolicyd.trust"
    chown -R root:fapolicyd "$work/fapolicyd-etc"
    chmod -R g+rX "$work/fapolicyd-etc"
    chown fapolicyd:fapolicyd "$work/fapolicyd-lib" "$work/fapolicyd-run"
    chmod 755 "$work"
    mount --bind "$work/fapolicyd-etc" /etc/fapolicyd
    mount --bind "$work/fapolicyd-lib" /var/lib/fapolicyd
    mount --bind "$work/fapolicyd-run" /run/fapolicyd
    fapolicyd --debug-deny >"$work/fapolicyd.log" 2>&1 &
    agent_pid=$!
    wait_until_denied || { cat "$work/fapolicyd.log" >&2; exit 1; }
    measure "fapolicyd warm" 20 "$runs" "$mnt/bin/tool" | tee -a "$results"
    measure "fapolicyd cold" 0 "$cold" "$mnt"/cold-fapolicyd/t* | tee -a "$results"
    stop_agent
fi

# The table: each row's figure minus that of its interleaved anchor is the latency the
# agent adds; the row without an agent shows what the two filesystems alone differ by.
python3 - "$results" <<'PY'
import json, sys
rows = [json.loads(line) for line in open(sys.argv[1])]
def own(row, key):
    return row["figures"][key] - row["figures"]["anchor"][key]
added = {r["row"]: {k: own(r, k) for k in ("fastest_us", "median_us", "p99_us")} for r in rows}
print("\n%-15s %9s %9s %9s | %9s %9s | %9s %9s %9s" % ("row", "fastest", "median", "p99", "anchor", "(median)", "+fastest", "+median", "+p99"))
for r in rows:
    f, a, d = r["figures"], r["figures"]["anchor"], added[r["row"]]
    print("%-15s %7.0fus %7.0fus %7.0fus | %7.0fus %9s | %7.0fus %7.0fus %7.0fus" % (r["row"], f["fastest_us"], f["median_us"], f["p99_us"], a["median_us"], "", d["fastest_us"], d["median_us"], d["p99_us"]))
for mine, peer in (("fcatd warm", "fapolicyd warm"), ("fcatd cold", "fapolicyd warm"), ("fcatd cold", "fapolicyd cold")):
    if mine in added and peer in added:
        ratio = lambda k: added[mine][k] / added[peer][k] if added[peer][k] > 0 else float("nan")
        print("%s / %s added latency: fastest %.2fx, median %.2fx, p99 %.2fx" % (mine, peer, ratio("fastest_us"), ratio("median_us"), ratio("p99_us")))
PY
