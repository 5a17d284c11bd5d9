#!/usr/bin/python3
"""The Dask example (examples/dask_tree.py) on a thousand files of 1 MiB of
real Russian text in Windows-1251, converted to UTF-8 on a local cluster of
one worker process and of four, each on the same files, best of a few runs.
The files are in memory (/dev/shm where there is one), so the measure is of
the work and its spread, not of the disk's flushes. Run with PYTHONPATH at
the built module:

    PYTHONPATH=build-bench/python /usr/bin/python3 bench/dask_bench.py
"""
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))
import dask_tree  # noqa: E402

CORPUS = os.path.join(HERE, "..", "tests", "cli", "data", "coreutils-ru.txt")
FILES, SIZE, RUNS = 1000, 1 << 20, 3


def main():
    from distributed import Client, LocalCluster

    block = open(CORPUS, encoding="utf-8").read().encode("cp1251", "ignore")
    data = (block * (SIZE // len(block) + 1))[:SIZE]
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    root = tempfile.mkdtemp(prefix="ruconv-dask-", dir=base)
    try:
        source = os.path.join(root, "in")
        for i in range(FILES):
            folder = os.path.join(source, f"part{i % 10}")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, f"f{i}.txt"), "wb") as f:
                f.write(data)
        job = {"from": "cp1251", "to": "utf-8", "errors": "strict", "repair": False, "replace": True}
        best = {}
        for workers in (1, 4):
            with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                              dashboard_address=None) as cluster, Client(cluster) as client:
                times = []
                for _ in range(RUNS):
                    target = os.path.join(root, "out")
                    shutil.rmtree(target, ignore_errors=True)
                    t = time.perf_counter()
                    results = dask_tree.run(client, source, target, job, batch_size=8)
                    times.append(time.perf_counter() - t)
                    assert len(results) == FILES and not any(why for _, why in results)
                best[workers] = min(times)
            print(f"{FILES} files of 1 MiB, cp1251 to UTF-8, {workers} worker(s): {best[workers] * 1000:.0f} ms")
        print(f"4 workers are {best[1] / best[4]:.1f} times as fast as one (goal 3; {os.cpu_count()} cores, "
              f"shared with other work)")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
