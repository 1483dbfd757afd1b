"""fcat: decide which categories a file belongs to, with a category package.

    import fcat
    categorizer = fcat.Categorizer(package="pkg/index.xml", cache="/tmp/pkg.cache")
    categorizer.match({"name": "ssh", "signature-flags": 1})   # best first

Records are dicts keyed like the lines of ``fcat match --jsonl``. ``fcat.dask`` runs the
same over Dask bags and dataframes.
"""

from ._fcat import Categorizer, Error, __version__

__all__ = ["Categorizer", "Error", "__version__"]
