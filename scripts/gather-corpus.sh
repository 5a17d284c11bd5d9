#!/bin/bash
# Gathers real Cyrillic text (Russian, Ukrainian, Belarusian, Bulgarian,
# Serbian, Macedonian) from Debian's packages into $RUCONV_CORPUS, by
# default build/corpus: tune/ for building statistics, heldout/ for
# measuring only, manifest.tsv, and words/ (the word forms of spelling
# dictionaries, see gather_corpus.py).  Packages are downloaded with apt-get
# and unpacked into a scratch folder, never installed.  See the top of
# scripts/gather_corpus.py for the split.
#
#   scripts/gather-corpus.sh [--out DIR] [--scratch DIR] [--no-download] [--words-only]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here/.."
exec python3 "$here/gather_corpus.py" "$@"
