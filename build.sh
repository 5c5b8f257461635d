#!/usr/bin/env bash
# Installs what is missing and builds every deliverable into dist/x64 and dist/x86,
# with their checksums in dist/SHA256SUMS.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
for arch in x64 x86; do
  cmake --preset "$arch" >/dev/null
  cmake --build --preset "$arch"
  cmake --install "build/$arch" >/dev/null
done
scripts/dist-sums.sh
echo "Deliverables: dist/x64 dist/x86"
