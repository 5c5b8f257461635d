#!/usr/bin/env bash
# Writes dist/SHA256SUMS, the sha256sum lines of the files in dist/x64 and
# dist/x86 (check with: cd dist && sha256sum -c SHA256SUMS).
set -euo pipefail
cd "$(dirname "$0")/../dist"
for arch in x64 x86; do
  [ -d "$arch" ] && find "$arch" -type f -print0
done | LC_ALL=C sort -z | xargs -0 -r sha256sum >SHA256SUMS.new
mv SHA256SUMS.new SHA256SUMS
