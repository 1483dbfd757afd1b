import json
import os
import shutil
import subprocess

import pytest

SOURCE_DIR = os.environ["FCAT_SOURCE_DIR"]
CLI = os.environ["FCAT_CLI"]
EXAMPLE_PACKAGE = os.path.join(SOURCE_DIR, "examples/packages/linux/index.xml")


def run_cli(tmp_path, *args, stdin=None, package=EXAMPLE_PACKAGE, statuses=(0, 1)):
    """fcat's output for the same package, with a cache of its own."""
    cache = tmp_path / f"cli-{abs(hash(package))}.cache"
    completed = subprocess.run(
        [CLI, "--package", str(package), "--cache", str(cache), *args],
        input=stdin,
        capture_output=True,
        text=True,
        env=dict(os.environ, XDG_CACHE_HOME=str(tmp_path / "xdg")),
    )
    assert completed.returncode in statuses, completed.stderr
    return completed.stdout


def cli_jsonl(tmp_path, records, package=EXAMPLE_PACKAGE):
    """`fcat match --jsonl` on the records: the ids of each, best first (or the error)."""
    # Status 2 when a line fails; the line says so.
    lines = run_cli(tmp_path, "match", "--jsonl", package=package, statuses=(0, 1, 2),
                    stdin="".join(json.dumps(r) + "\n" for r in records))
    results = []
    for line in lines.splitlines():
        result = json.loads(line)
        results.append([c["id"] for c in result["categories"]] if "categories" in result else "error")
    return results


@pytest.fixture(scope="session", autouse=True)
def dask_cache_directory(tmp_path_factory):
    """Dask workers (which inherit the environment) keep their caches inside the test's
    own directory."""
    directory = tmp_path_factory.mktemp("dask-caches")
    os.environ["FCAT_DASK_CACHE_DIR"] = str(directory)
    yield directory
    del os.environ["FCAT_DASK_CACHE_DIR"]


@pytest.fixture
def package():
    return EXAMPLE_PACKAGE


@pytest.fixture
def changed_package(tmp_path):
    """The example package without its network categories and with one rule changed."""
    root = tmp_path / "changed"
    shutil.copytree(os.path.dirname(EXAMPLE_PACKAGE), root)
    index = (root / "index.xml").read_text()
    assert '<Link file="network.xml"/>' in index
    (root / "index.xml").write_text(index.replace('<Link file="network.xml"/>', ""))
    development = (root / "development.xml").read_text()
    assert "cmake" in development
    (root / "development.xml").write_text(development.replace("cmake", "qmake"))
    return str(root / "index.xml")


# Records that reach most kinds of rule of the example package, and some that match nothing.
RECORDS = [
    {"name": "ssh", "signature-flags": 1},
    {"name": "cmake"},
    {"name": "qmake", "path": "/usr/bin/qmake"},
    {"name": "gcc-12", "package-name": "gcc-12", "product-version": "12.2.0"},
    {"path": "/usr/lib/gcc/x86_64-linux-gnu/12/cc1", "signature-flags": 1, "product-version": "12.2"},
    {"name": "curl", "path": "/usr/bin/curl", "package-name": "curl", "signature-flags": 7},
    {"name": "tar", "file-format": 1},
    {"name": "evil.sh", "file-format": 3, "signature-flags": 0},
    {"name": "setup.exe", "file-format": 4},
    {},
]
