"""Inventory categorization on Dask: the same code on one laptop and on a cluster.

An inventory is a collection of records, one per file (and host): dicts keyed like the
lines of ``fcat match --jsonl`` ("name", "path", "md5", "package-name", ...), optionally
with a "host" and other keys that are not matched on, or lines of ``fcat scan --jsonl
--facts`` ({"path": ..., "facts": {...}}).

    import dask.bag, fcat.dask
    inventory = fcat.dask.read_inventory("inventory-*.jsonl")
    fcat.dask.categorize(inventory, "pkg/index.xml").take(3)
    changes = fcat.dask.diff(inventory, "old/index.xml", "new/index.xml")
    changes.totals()

Every worker process builds one categorizer per package, once, from a cache file of its
own in a local directory ($FCAT_DASK_CACHE_DIR, else fcat-dask-<uid> in the temporary
directory; a worker that comes back restores from the one an earlier worker left), and
matches whole partitions in one call, without the GIL.
"""

import collections
import contextlib
import fcntl
import gc
import hashlib
import itertools
import json
import os
import tempfile
import threading

import dask.bag

import fcat

# Keys of an inventory record that describe where the file is, not the file.
METADATA_KEYS = ("host",)

_lock = threading.Lock()
_categorizers = {}
_slot_locks = []
_gc_pauses = 0
_gc_was_enabled = False


@contextlib.contextmanager
def _gc_paused():
    """Python's cyclic collector off while a partition's records are made and matched: a
    full collection walks every live record, and a partition makes hundreds of thousands
    of objects, none of them in cycles (freeing by reference count goes on)."""
    global _gc_pauses, _gc_was_enabled
    with _lock:
        if _gc_pauses == 0:
            _gc_was_enabled = gc.isenabled()
            gc.disable()
        _gc_pauses += 1
    try:
        yield
    finally:
        with _lock:
            _gc_pauses -= 1
            if _gc_pauses == 0 and _gc_was_enabled:
                gc.enable()


def _cache_directory():
    directory = os.environ.get("FCAT_DASK_CACHE_DIR") or os.path.join(
        tempfile.gettempdir(), f"fcat-dask-{os.getuid()}")
    os.makedirs(directory, mode=0o700, exist_ok=True)
    return directory


def _local_cache(package):
    """A cache file for this process: slot N is the first whose lock file no other live
    process holds. A worker that comes back takes a free slot and restores from the cache
    an earlier one left there, and there are never more cache files than workers at once."""
    digest = hashlib.sha256(package.encode()).hexdigest()[:16]
    directory = _cache_directory()
    for slot in itertools.count():
        lock = open(os.path.join(directory, f"{digest}-{slot}.lock"), "a")
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            lock.close()
            continue
        _slot_locks.append(lock)  # held until the process ends
        return os.path.join(directory, f"{digest}-{slot}.cache")


def categorizer(package):
    """This process's categorizer for a package (made on first use)."""
    key = os.path.abspath(package)
    with _lock:
        found = _categorizers.get(key)
        if found is None:
            found = fcat.Categorizer(package=key, cache=_local_cache(key))
            _categorizers[key] = found
        return found


def _build(packages):
    for package in packages:
        categorizer(package)


def prepare(client, *packages):
    """Builds every worker's categorizers for the packages now (else the first task on
    each worker does)."""
    client.run(_build, [os.path.abspath(package) for package in packages])


def read_inventory(paths, **read_text_options):
    """A bag of inventory records from JSON-lines files (blank lines are skipped)."""
    lines = dask.bag.read_text(paths, **read_text_options)
    return lines.map_partitions(_parse_lines)


def _parse_lines(lines):
    with _gc_paused():
        return [json.loads(line) for line in lines if line.strip()]


class _Failure(str):
    """The reason a record could not be matched."""


def _match_partition(records, categorizer_, best, metadata, explain=False):
    """The categories of each record, or a _Failure for a record that fails."""
    with _gc_paused():
        return [
            _Failure(result["error"]) if "error" in result else result["categories"]
            for result in categorizer_.annotate(records, best=best, ignore=metadata,
                                                explain=explain)
        ]


def _categorize_partition(records, package, best, metadata):
    found = categorizer(package)
    with _gc_paused():
        return found.annotate(list(records), best=best, ignore=metadata)


def _categorize_frame(frame, package, best, metadata):
    records = []
    for row in frame.to_dict("records"):
        records.append({key: _plain(value) for key, value in row.items() if _present(value)})
    ids, firsts, errors = [], [], []
    for result in _match_partition(records, categorizer(package), best, metadata):
        failed = isinstance(result, _Failure)
        matched = [] if failed else [c["id"] for c in result]
        ids.append(matched)
        firsts.append(matched[0] if matched else None)
        errors.append(str(result) if failed else None)
    return frame.assign(categories=ids, best=firsts, error=errors)


def _plain(value):
    # Cells come as numpy scalars, and integer columns with gaps as floats.
    if hasattr(value, "item"):
        value = value.item()
    if isinstance(value, float) and value.is_integer():
        value = int(value)
    return value


def _present(value):
    # Missing cells of a dataframe are NaN or None; lists are values.
    if value is None:
        return False
    try:
        return value == value
    except ValueError:
        return True


def categorize(inventory, package, best=False, metadata=METADATA_KEYS):
    """Categorize a Dask bag of records or a Dask dataframe with a column per record key.

    A bag gives each record back with "categories" (a list of {"id", "name",
    "description"}, best first) or "error". A dataframe gains the columns "categories"
    (the ids, best first), "best" (the first id, or None) and "error" (None, or why the
    row could not be matched). Keys in `metadata` are not matched on.
    """
    package = os.path.abspath(package)
    if isinstance(inventory, dask.bag.Bag):
        return inventory.map_partitions(_categorize_partition, package, best, tuple(metadata))
    # Loaded only for dataframes: it needs pandas.
    import dask.dataframe as dataframe

    if isinstance(inventory, dataframe.DataFrame):
        meta = inventory._meta.assign(categories=[], best=[], error=[])
        meta = meta.astype({"categories": object, "best": object, "error": object})
        return inventory.map_partitions(_categorize_frame, package, best, tuple(metadata),
                                        meta=meta)
    raise TypeError("categorize takes a dask bag or a dask dataframe")


def _diff_partition(records, package_a, package_b, metadata, explain):
    records = list(records)
    before = _match_partition(records, categorizer(package_a), False, metadata)
    after = _match_partition(records, categorizer(package_b), False, metadata)
    changes = _changes(records, before, after)
    if explain:
        _explain_changes(records, changes, package_a, package_b, metadata)
    return changes


def _changes(records, before, after):
    changes = []
    for record, old, new in zip(records, before, after):
        change = {key: record[key] for key in ("host", "path", "name") if key in record}
        if "path" not in change and "facts" in record and "path" in record["facts"]:
            change["path"] = record["facts"]["path"]
        if isinstance(old, _Failure) or isinstance(new, _Failure):
            change["error"] = str(old if isinstance(old, _Failure) else new)
            changes.append(change)
            continue
        old_ids = {c["id"]: c["name"] for c in old}
        new_ids = {c["id"]: c["name"] for c in new}
        added = [{"id": i, "name": n} for i, n in new_ids.items() if i not in old_ids]
        removed = [{"id": i, "name": n} for i, n in old_ids.items() if i not in new_ids]
        change.update(added=added, removed=removed)
        changes.append(change)
    return changes


def _explain_changes(records, changes, package_a, package_b, metadata):
    """Adds "weight" and the deciding "rule" to every added category (from package_b's
    explanation) and every removed one (from package_a's). Only the records that change
    are explained again."""
    changed = [i for i, c in enumerate(changes) if c.get("added") or c.get("removed")]
    if not changed:
        return
    subset = [records[i] for i in changed]
    for kind, package in (("removed", package_a), ("added", package_b)):
        explained = _match_partition(subset, categorizer(package), False, metadata, explain=True)
        for index, categories in zip(changed, explained):
            decided = {c["id"]: c for c in categories}
            for category in changes[index][kind]:
                category["weight"] = decided[category["id"]]["weight"]
                category["rule"] = decided[category["id"]]["rule"]


def _totals_of_partition(changes):
    totals = {
        "records": 0,
        "changed": 0,
        "errors": 0,
        "hosts": set(),
        "changed_hosts": collections.Counter(),
        "added": collections.Counter(),
        "removed": collections.Counter(),
        "names": {},
    }
    for change in changes:
        totals["records"] += 1
        host = change.get("host")
        if host is not None:
            totals["hosts"].add(host)
        if "error" in change:
            totals["errors"] += 1
            continue
        if not change["added"] and not change["removed"]:
            continue
        totals["changed"] += 1
        if host is not None:
            totals["changed_hosts"][host] += 1
        for kind in ("added", "removed"):
            for category in change[kind]:
                totals[kind][category["id"]] += 1
                totals["names"][category["id"]] = category["name"]
    return totals


def _merge_totals(parts):
    merged = _totals_of_partition([])
    for part in parts:
        for key in ("records", "changed", "errors"):
            merged[key] += part[key]
        merged["hosts"] |= part["hosts"]
        for key in ("changed_hosts", "added", "removed"):
            merged[key].update(part[key])
        merged["names"].update(part["names"])
    return merged


class Diff:
    """What a package update changes across an inventory.

    ``changes`` is a bag with one entry per record: "host" and "path" (when the record has
    them), "added" and "removed" (lists of {"id", "name"}; with explain, also "weight" and
    "rule"), or "error". ``changed()`` keeps
    the entries that change; ``totals()`` counts them.
    """

    def __init__(self, changes):
        self.changes = changes

    def changed(self):
        return self.changes.filter(lambda c: "error" in c or c["added"] or c["removed"])

    def totals(self, **compute_options):
        """{"records", "changed", "errors", "hosts", "changed_hosts", "categories"}: the
        number of records, of those that change and of those that failed; the number of
        hosts and, per host that changes, its number of changed records; per category
        that any record gains or loses, {"id", "name", "added", "removed"}."""
        merged = self.changes.reduction(
            _totals_of_partition, _merge_totals, split_every=8
        ).compute(**compute_options)
        ids = sorted(set(merged["added"]) | set(merged["removed"]), key=lambda i: merged["names"][i])
        return {
            "records": merged["records"],
            "changed": merged["changed"],
            "errors": merged["errors"],
            "hosts": len(merged["hosts"]),
            "changed_hosts": dict(sorted(merged["changed_hosts"].items())),
            "categories": [
                {
                    "id": i,
                    "name": merged["names"][i],
                    "added": merged["added"][i],
                    "removed": merged["removed"][i],
                }
                for i in ids
            ],
        }


def diff(inventory, package_a, package_b, metadata=METADATA_KEYS, explain=False):
    """The categories each record of a bag gains and loses going from package_a to
    package_b, as a Diff. With explain=True every added category also carries its
    "weight" and deciding "rule" under package_b, and every removed one under package_a
    (as Categorizer.match(..., explain=True) gives them)."""
    if not isinstance(inventory, dask.bag.Bag):
        raise TypeError("diff takes a dask bag of records")
    changes = inventory.map_partitions(
        _diff_partition,
        os.path.abspath(package_a),
        os.path.abspath(package_b),
        tuple(metadata),
        explain,
    )
    return Diff(changes)
