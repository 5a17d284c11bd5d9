"""The Dask example on a local cluster of several worker processes: a
thousand files of real Russian text in the three code pages, with a few
that must be refused, each output compared with ruconv-cli's, byte for byte."""
import os
import random
import shutil
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "examples"))
import dask_tree  # noqa: E402

CLI = os.environ["RUCONV_CLI"]
CORPUS = os.path.join(HERE, "..", "cli", "data", "coreutils-ru.txt")


def make_tree(root, count=1000):
    text = open(CORPUS, encoding="utf-8").read()
    rng = random.Random(24)
    pages = ["cp1251", "koi8_r", "cp866", "utf-8"]
    for i in range(count):
        folder = os.path.join(root, f"part{i % 7}", f"sub{i % 3}")
        os.makedirs(folder, exist_ok=True)
        start = rng.randrange(len(text) - 4000)
        piece = text[start:start + rng.choice([200, 1000, 3000])]
        if i % 97 == 0:
            data = b"plain ascii \xcf\xf0\n"  # too little evidence
        elif i % 89 == 0:
            data = b"\x00\x01binary" + piece.encode("cp1251", "replace")
        else:
            data = piece.encode(pages[i % 4], "replace")
        with open(os.path.join(folder, f"f{i}.txt"), "wb") as f:
            f.write(data)


def test_a_thousand_files_as_the_command_line_writes_them(tmp_path):
    source, target, reference = tmp_path / "in", tmp_path / "out", tmp_path / "ref"
    make_tree(str(source))
    shutil.copytree(source, reference)
    rels = dask_tree.files_of(str(source))
    assert len(rels) == 1000
    cli = subprocess.run([CLI, "-f", "auto", "-t", "utf-8", "-i", "-j", "4"] + [str(reference / r) for r in rels],
                         capture_output=True, text=True)
    refused_by_cli = {os.path.relpath(line.split(": ")[1], reference) for line in cli.stderr.splitlines()
                      if line.startswith(os.path.basename(CLI) + ": ")}

    from distributed import Client, LocalCluster

    with LocalCluster(n_workers=4, threads_per_worker=1, processes=True, dashboard_address=None) as cluster, \
            Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 4
        job = {"from": "auto", "to": "utf-8", "errors": "strict", "repair": False, "replace": False}
        results = dask_tree.run(client, str(source), str(target), job)

    assert [rel for rel, _ in results] == rels
    refused = {rel for rel, why in results if why}
    assert refused and refused == refused_by_cli
    for rel in rels:
        if rel in refused:
            assert not (target / rel).exists(), rel
        else:
            assert (target / rel).read_bytes() == (reference / rel).read_bytes(), rel
    # Nothing but the outputs: no temporary file left behind.
    written = {os.path.relpath(os.path.join(d, n), target) for d, _, ns in os.walk(target) for n in ns}
    assert written == set(rels) - refused
