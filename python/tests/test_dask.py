import dask.bag
import dask.dataframe
import pandas
import pytest
from distributed import Client, LocalCluster

import fcat
import fcat.dask
from conftest import RECORDS, cli_jsonl

HOSTS = ["web-1", "web-2", "build-1"]


@pytest.fixture(scope="module")
def client():
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        yield client


def inventory_records():
    """Every host has every record, under a path of its own, plus one broken record."""
    records = []
    for host in HOSTS:
        for number, record in enumerate(RECORDS):
            records.append(dict(record, host=host, path=record.get("path", f"/opt/{host}/{number}")))
    records.insert(7, {"host": "web-1", "path": "/broken", "signature-flags": "one"})
    return records


def without_host(record):
    return {k: v for k, v in record.items() if k != "host"}


def test_a_bag_is_categorized_as_the_cli_categorizes_each_record(tmp_path, client, package):
    records = inventory_records()
    expected = cli_jsonl(tmp_path, [without_host(r) for r in records])
    results = fcat.dask.categorize(dask.bag.from_sequence(records, npartitions=4), package).compute()
    assert [r.get("host") for r in results] == [r["host"] for r in records]
    assert ["error" if "error" in r else [c["id"] for c in r["categories"]] for r in results] == expected
    assert "signature-flags" in results[7]["error"]
    # Each worker process built one categorizer for the package, with a cache of its own.
    built = client.run(lambda: {p: c.cache for p, c in fcat.dask._categorizers.items()})
    caches = [cache for per_worker in built.values() for cache in per_worker.values()]
    assert len(built) == 2 and len(caches) == len(set(caches))


def test_scan_facts_lines_are_matched_on_their_facts(tmp_path, client, package):
    lines = [{"path": f"/x/{n}", "facts": r} for n, r in enumerate(RECORDS)]
    results = fcat.dask.categorize(dask.bag.from_sequence(lines, npartitions=2), package).compute()
    assert [[c["id"] for c in r["categories"]] for r in results] == cli_jsonl(tmp_path, RECORDS)


def test_a_dataframe_gains_its_categories(tmp_path, client, package):
    # Columns per record key; a record without a key has a gap there.
    records = inventory_records()
    frame = pandas.DataFrame(records)
    assert frame["signature-flags"].isna().any()
    expected = cli_jsonl(tmp_path, [without_host(r) for r in records])
    result = fcat.dask.categorize(dask.dataframe.from_pandas(frame, npartitions=3), package).compute()
    assert list(result["categories"]) == [[] if e == "error" else e for e in expected]
    assert list(result["best"]) == [e[0] if e != "error" and e else None for e in expected]
    assert [e is not None for e in result["error"]] == [e == "error" for e in expected]
    assert list(result["host"]) == list(frame["host"])


def test_diff_reports_what_an_update_changes_per_file_and_host(tmp_path, client, package,
                                                               changed_package):
    records = inventory_records()
    plain = [without_host(r) for r in records]
    before = cli_jsonl(tmp_path, plain)
    after = cli_jsonl(tmp_path, plain, package=changed_package)
    names = {c["id"]: c["name"] for p in (package, changed_package)
             for c in fcat.Categorizer(package=p, cache=str(tmp_path / "n.cache"),
                                       compile=True).categories()}

    changes = fcat.dask.diff(dask.bag.from_sequence(records, npartitions=3), package, changed_package)
    entries = changes.changes.compute()
    assert len(entries) == len(records)
    expected_totals = {"added": {}, "removed": {}}
    changed_hosts = {}
    for record, entry, old, new in zip(records, entries, before, after):
        assert (entry["host"], entry["path"]) == (record["host"], record["path"])
        if old == "error":
            assert "error" in entry
            continue
        added = [i for i in new if i not in old]
        removed = [i for i in old if i not in new]
        assert [c["id"] for c in entry["added"]] == added
        assert [c["id"] for c in entry["removed"]] == removed
        for kind, changed_ids in (("added", added), ("removed", removed)):
            for i in changed_ids:
                expected_totals[kind][i] = expected_totals[kind].get(i, 0) + 1
        if added or removed:
            changed_hosts[record["host"]] = changed_hosts.get(record["host"], 0) + 1
    assert changed_hosts, "the changed package should change something"

    totals = changes.totals()
    assert totals["records"] == len(records)
    assert totals["errors"] == 1
    assert totals["hosts"] == len(HOSTS)
    assert totals["changed_hosts"] == changed_hosts
    assert totals["changed"] == sum(changed_hosts.values())
    assert len(changes.changed().compute()) == totals["changed"] + totals["errors"]
    assert {c["id"]: (c["added"], c["removed"]) for c in totals["categories"]} == {
        i: (expected_totals["added"].get(i, 0), expected_totals["removed"].get(i, 0))
        for i in set(expected_totals["added"]) | set(expected_totals["removed"])
    }
    assert all(c["name"] == names[c["id"]] for c in totals["categories"])


def test_an_explained_diff_names_the_deciding_rule_on_each_side(tmp_path, client, package,
                                                                changed_package):
    records = inventory_records()
    plain = fcat.dask.diff(dask.bag.from_sequence(records, npartitions=3), package,
                           changed_package).changes.compute()
    explained = fcat.dask.diff(dask.bag.from_sequence(records, npartitions=3), package,
                               changed_package, explain=True).changes.compute()
    sides = {"removed": fcat.Categorizer(package=package, cache=str(tmp_path / "a.cache")),
             "added": fcat.Categorizer(package=changed_package, cache=str(tmp_path / "b.cache"))}
    checked = 0
    for record, before, entry in zip(records, plain, explained):
        if "error" in entry:
            assert entry == before
            continue
        for kind, side in sides.items():
            assert [c["id"] for c in entry[kind]] == [c["id"] for c in before[kind]]
            decided = {c["id"]: c for c in side.match(without_host(record), explain=True)}
            for category in entry[kind]:
                assert category["weight"] == decided[category["id"]]["weight"]
                assert category["rule"] == decided[category["id"]]["rule"]
                checked += 1
    assert checked, "the changed package should change something"


def test_wrong_collections_are_refused(package):
    with pytest.raises(TypeError):
        fcat.dask.categorize([{"name": "ssh"}], package)
    with pytest.raises(TypeError):
        fcat.dask.diff([{"name": "ssh"}], package, package)


@pytest.mark.parametrize("enabled_before", [True, False], ids=["gc on", "gc off"])
def test_matching_leaves_the_garbage_collector_as_it_found_it(package, enabled_before):
    import gc

    (gc.enable if enabled_before else gc.disable)()
    try:
        with pytest.raises(RuntimeError):
            with fcat.dask._gc_paused():
                with fcat.dask._gc_paused():
                    assert not gc.isenabled()
                assert not gc.isenabled()
                raise RuntimeError("a failing partition")
        assert gc.isenabled() == enabled_before
        bag = dask.bag.from_sequence(RECORDS, npartitions=2)
        fcat.dask.categorize(bag, package).compute(scheduler="sync")
        assert gc.isenabled() == enabled_before
    finally:
        gc.enable()


def test_worker_caches_take_the_first_free_slot(tmp_path, monkeypatch):
    monkeypatch.setenv("FCAT_DASK_CACHE_DIR", str(tmp_path))
    held = len(fcat.dask._slot_locks)
    first = fcat.dask._local_cache("/packages/a/index.xml")
    second = fcat.dask._local_cache("/packages/a/index.xml")
    other = fcat.dask._local_cache("/packages/b/index.xml")
    assert (first.endswith("-0.cache"), second.endswith("-1.cache")) == (True, True)
    assert other.endswith("-0.cache") and other != first
    # The first worker ends: the next one takes its slot and so its cache.
    fcat.dask._slot_locks.pop(held).close()
    assert fcat.dask._local_cache("/packages/a/index.xml") == first
    while len(fcat.dask._slot_locks) > held:
        fcat.dask._slot_locks.pop().close()
