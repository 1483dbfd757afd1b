import concurrent.futures
import json
import os
import shutil

import pytest

import fcat
from conftest import RECORDS, cli_jsonl, run_cli


@pytest.fixture
def categorizer(tmp_path, package):
    return fcat.Categorizer(package=package, cache=str(tmp_path / "package.cache"))


def ids(categories):
    return [c["id"] for c in categories]


def test_match_agrees_with_the_cli_on_every_record(tmp_path, categorizer):
    expected = cli_jsonl(tmp_path, RECORDS)
    assert any(expected), "the records should match something"
    assert [ids(categorizer.match(r)) for r in RECORDS] == expected
    assert [ids(c) for c in categorizer.match_many(RECORDS)] == expected
    best = categorizer.match_many(RECORDS, best=True)
    assert [ids(c) for c in best] == [e[:1] for e in expected]


def test_a_match_names_its_categories(categorizer):
    (category,) = categorizer.match({"name": "cmake"})
    assert category == {
        "id": "8ff688b4-9072-5d5d-b626-cf7a47bc8a62",
        "name": "Build tools",
        "description": "Build systems, configuration and packaging helpers",
    }


def test_the_second_categorizer_restores_from_the_saved_state(tmp_path, package):
    cache = str(tmp_path / "package.cache")
    first = fcat.Categorizer(package=package, cache=cache)
    second = fcat.Categorizer(package=package, cache=cache)
    assert (first.source, second.source) == ("compiled", "restored")
    assert second.state == cache + ".state"
    assert second.match(RECORDS[0]) == first.match(RECORDS[0])
    assert fcat.Categorizer(package=package, cache=cache, compile=True).source == "compiled"


def test_fileinfo_gives_a_record_that_matches_as_the_cli_matches_the_file(tmp_path, categorizer):
    for path in ("/usr/bin/ssh", "/usr/bin/tar", "/bin/sh", os.environ["FCAT_CLI"]):
        if not os.path.exists(path):
            continue
        record = categorizer.fileinfo(path)
        assert record["name"] == os.path.basename(path)
        expected = json.loads(run_cli(tmp_path, "match", "--file", path, "--json"))
        assert ids(categorizer.match(record)) == ids(expected["categories"])
        assert categorizer.match({"file": path}) == categorizer.match(record)


def test_categories_and_localize_agree_with_the_cli(tmp_path, categorizer):
    expected = json.loads(run_cli(tmp_path, "categories", "--json"))
    assert categorizer.categories() == expected
    german = json.loads(run_cli(tmp_path, "categories", "--json", "--locale", "de-DE"))
    assert categorizer.categories(locale="de-DE") == german
    development = "0b518ee5-6a21-5afd-9b90-b63ffea36958"
    localized = categorizer.localize(development, "de-DE")
    assert localized == {k: german[0][k] for k in ("name", "description")}
    assert categorizer.localize("00000000-0000-0000-0000-000000000000", "de-DE") is None
    # A locale the package does not have falls back to the package's own names, as in the CLI.
    assert categorizer.localize(development, "xx-XX") is None


def test_threads_match_alongside_each_other(tmp_path, categorizer):
    expected = cli_jsonl(tmp_path, RECORDS)
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda _: [ids(c) for c in categorizer.match_many(RECORDS * 20)],
                                range(8)))
    assert all(result == expected * 20 for result in results)


@pytest.mark.parametrize(
    "record, error, text",
    [
        ({"nme": "x"}, ValueError, 'unknown key "nme"'),
        ({"signature-flags": "one"}, ValueError, "signature-flags"),
        ({"signature-flags": -1}, ValueError, "signature-flags"),
        ({"category-id": ["not-an-id"]}, ValueError, "not-an-id"),
        ({"name": b"bytes"}, TypeError, "bytes"),
        (["name", "ssh"], TypeError, "dict"),
        ({"file": "/nonexistent/file"}, FileNotFoundError, "/nonexistent/file"),
    ],
    ids=["unknown key", "text for a number", "negative number", "bad category id",
         "bytes value", "not a dict", "missing file"],
)
def test_bad_records_raise_and_name_the_fault(categorizer, record, error, text):
    with pytest.raises(error, match=text):
        categorizer.match(record)
    # One bad record fails the batch before anything is matched.
    with pytest.raises(error, match=text):
        categorizer.match_many([RECORDS[0], record])


def test_module_failures_carry_the_result_code(tmp_path, package):
    broken = tmp_path / "broken"
    shutil.copytree(os.path.dirname(package), broken)
    (broken / "development.xml").write_text("<Categories><Category id='nonsense'>")
    with pytest.raises(fcat.Error) as failure:
        fcat.Categorizer(package=str(broken / "index.xml"), cache=str(tmp_path / "b.cache"))
    assert failure.value.code >= 0x80000000
    assert f"{failure.value.code:08x}" in failure.value.message.lower()

    with pytest.raises(fcat.Error) as missing:
        fcat.Categorizer(package=str(tmp_path / "none/index.xml"), cache=str(tmp_path / "n.cache"))
    assert "none/index.xml" in missing.value.message
    assert missing.value.code >= 0x80000000

    with pytest.raises(fcat.Error) as no_module:
        fcat.Categorizer(package=package, cache=str(tmp_path / "m.cache"),
                         module=str(tmp_path / "libnothing.so"))
    assert no_module.value.code == 0x80010112  # Module not found
    with pytest.raises(ValueError, match="category id"):
        fcat.Categorizer(package=package, cache=str(tmp_path / "c.cache")).localize("x", "de-DE")


def test_annotate_returns_each_record_with_its_categories_or_its_failure(categorizer):
    records = [{"host": "a", "name": "cmake"}, {"host": "b", "nme": "x"}, "not a dict",
               {"path": "/x/1", "facts": {"name": "ssh", "signature-flags": 1}}]
    annotated = categorizer.annotate(records, ignore=["host"])
    assert annotated[0] == dict(records[0], categories=categorizer.match({"name": "cmake"}))
    assert "categories" not in records[0], "the records themselves are left as they are"
    assert annotated[1]["host"] == "b" and 'unknown key "nme"' in annotated[1]["error"]
    assert annotated[2]["record"] == "not a dict" and "dict" in annotated[2]["error"]
    assert annotated[3]["categories"] == categorizer.match(records[3]["facts"])
    assert categorizer.match_many([records[0], records[3]], ignore=["host"]) == [
        annotated[0]["categories"], annotated[3]["categories"]]
    # A dict handed out is the caller's to change.
    annotated[0]["categories"][0]["name"] = "changed"
    assert categorizer.match({"name": "cmake"})[0]["name"] == "Build tools"


def cli_options(record):
    """A record as the CLI's description options."""
    return [part for key, value in record.items() for part in (f"--{key}", str(value))]


def test_explain_adds_the_weight_and_rule_that_fcat_explain_reports(tmp_path, categorizer):
    records = [r for r in RECORDS if r]
    explained_many = categorizer.match_many(records, explain=True)
    annotated = categorizer.annotate(records, explain=True)
    for record, many, annotation in zip(records, explained_many, annotated):
        expected = json.loads(run_cli(tmp_path, "--json", "explain", *cli_options(record)))
        expected = {c["id"]: c for c in expected["categories"]}
        plain = categorizer.match(record)
        explained = categorizer.match(record, explain=True)
        assert all(set(c) == {"id", "name", "description"} for c in plain)
        # The same categories in the same order, each with what the CLI's explanation says.
        assert [{k: c[k] for k in ("id", "name", "description")} for c in explained] == plain
        assert sorted(ids(explained)) == sorted(expected)
        for category in explained:
            assert category["weight"] == expected[category["id"]]["weight"]
            assert category["rule"] == expected[category["id"]]["rule"]
            assert category["rule"]["tests"], "a deciding rule names its tests"
        assert many == explained
        assert annotation["categories"] == explained
    assert any(len(c) > 1 for c in explained_many), "some record should match several categories"
    best = categorizer.match_many(records, best=True, explain=True)
    assert [ids(b) for b in best] == [ids(e)[:1] for e in explained_many]
