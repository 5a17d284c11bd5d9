#!/usr/bin/python3
"""Converts (or repairs) every file of a folder tree into a tree of the same
shape, on a Dask cluster: each worker writes its outputs through ruconv's
file job, which writes beside the output's name and renames only once the
file is complete, so a failed or killed job leaves no half-written file.

    dask_tree.py SOURCE TARGET --from auto --to utf-8           # a local cluster
    dask_tree.py SOURCE TARGET --repair --scheduler tcp://host:8786

Every worker must import ruconv (the python3-ruconv package) and see both
trees at the same paths (a shared file system). Prints one line for each
file that failed, and exits 1 if any did.
"""
import argparse
import os
import sys


def files_of(source):
    """The regular files under source, as paths relative to it, sorted."""
    found = []
    for folder, dirs, names in os.walk(source):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                found.append(os.path.relpath(path, source))
    return found


def do_batch(source, target, batch, job):
    """Runs on a worker: the files of one batch, each to its own output.
    Gives (relative path, None or the reason it failed) for each."""
    import ruconv

    results = []
    for rel in batch:
        src, dst = os.path.join(source, rel), os.path.join(target, rel)
        try:
            os.makedirs(os.path.dirname(dst) or ".", exist_ok=True)
            if job["repair"]:
                ruconv.repair_file(src, dst, job["to"], replace=job["replace"])
            else:
                ruconv.convert_file(src, dst, job["from"], job["to"], errors=job["errors"], replace=job["replace"])
            results.append((rel, None))
        except (OSError, UnicodeError, ruconv.Error) as e:
            results.append((rel, str(e)))
    return results


def run(client, source, target, job, batch_size=32):
    """Every file of source, in batches across the cluster's workers; the
    results in the order of the files."""
    rels = files_of(source)
    batches = [rels[i:i + batch_size] for i in range(0, len(rels), batch_size)]
    futures = client.map(do_batch, [source] * len(batches), [target] * len(batches), batches,
                         [job] * len(batches), pure=False)
    results = []
    for part in client.gather(futures):
        results.extend(part)
    return results


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("source")
    p.add_argument("target")
    p.add_argument("--from", dest="from_", default="auto", help="source character set, or auto (the default)")
    p.add_argument("--to", default=None, help="target character set (utf-8 unless repairing)")
    p.add_argument("--errors", default="strict", choices=["strict", "ignore", "translit"])
    p.add_argument("--repair", action="store_true", help="undo wrong decodings instead of converting")
    p.add_argument("--replace", action="store_true", help="replace outputs that exist already")
    p.add_argument("--scheduler", help="address of a running cluster's scheduler (tcp://host:8786)")
    p.add_argument("--workers", type=int, default=4, help="worker processes of a local cluster")
    p.add_argument("--batch", type=int, default=32, help="files a task")
    a = p.parse_args(argv)
    if not a.repair and a.to is None:
        a.to = "utf-8"
    job = {"from": a.from_, "to": a.to, "errors": a.errors, "repair": a.repair, "replace": a.replace}
    source, target = os.path.abspath(a.source), os.path.abspath(a.target)

    from distributed import Client, LocalCluster

    if a.scheduler:
        client, cluster = Client(a.scheduler), None
    else:
        cluster = LocalCluster(n_workers=a.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        results = run(client, source, target, job, a.batch)
    finally:
        client.close()
        if cluster:
            cluster.close()
    failed = [(rel, why) for rel, why in results if why]
    for rel, why in failed:
        print(f"{rel}: {why}", file=sys.stderr)
    print(f"{len(results) - len(failed)} of {len(results)} files done")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
