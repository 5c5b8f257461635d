#!/usr/bin/env bash
# Builds the deliverables of the checked-out commit twice: here (./build.sh),
# then from a second clone of the same commit in a new temporary folder, at a
# later second and in another time zone. Both dist/ folders, SHA256SUMS
# included, must be byte-identical; what differs is printed otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD

if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "check-reproducible: the work tree has uncommitted changes; the clone would build another source" >&2
  exit 2
fi
commit=$(git rev-parse HEAD)

start=$(date +%s)
./build.sh >/dev/null
first=$(date +%s)

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
other=$tmp/second-clone
git clone -q --no-checkout "$here" "$other"
git -C "$other" checkout -q --detach "$commit"

# The wall clock has moved on by at least a second since the first build ended.
while [ "$(date +%s)" -le "$first" ]; do sleep 0.2; done
if ! (cd "$other" && TZ=JST-9 ./build.sh) >"$tmp/build.log" 2>&1; then
  cat "$tmp/build.log" >&2
  echo "check-reproducible: the second build failed" >&2
  exit 1
fi
second=$(date +%s)

a=$here/dist b=$other/dist
if diff -r -q "$a" "$b" >"$tmp/diff"; then
  echo "check-reproducible: dist/ of $commit is byte-identical from $here and $other" \
       "($(find "$a" -type f | wc -l) files; builds took $((first - start)) s and $((second - first)) s)"
  exit 0
fi

# diff and cmp report a difference by their exit code.
set +e
echo "check-reproducible: dist/ of $commit differs between $here and $other:" >&2
cat "$tmp/diff" >&2
while read -r f; do
  [ -f "$b/$f" ] && ! cmp -s "$a/$f" "$b/$f" || continue
  echo "--- $f: $(cmp -l "$a/$f" "$b/$f" 2>/dev/null | wc -l) bytes differ, the first at $(cmp "$a/$f" "$b/$f" | sed 's/.*differ: //')" >&2
  case $f in
    x64/*) objdump=x86_64-w64-mingw32-objdump ;;
    x86/*) objdump=i686-w64-mingw32-objdump ;;
    *) diff "$a/$f" "$b/$f" | head -n 20 >&2; continue ;;
  esac
  diff <(cd "$a" && "$objdump" -p -h "$f") <(cd "$b" && "$objdump" -p -h "$f") | head -n 20 >&2
  # Texts such as a path or a time.
  diff <(strings -a -n 6 "$a/$f") <(strings -a -n 6 "$b/$f") | head -n 20 >&2
done < <(cd "$a" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
exit 1
