#!/usr/bin/env bash
# Static check of one Windows binary: machine type, imported DLLs and exports.
#   check-pe.sh OBJDUMP FILE MACHINE IMPORTS [EXPORT ...]
# MACHINE is x64 or x86. IMPORTS lists, separated by commas, exactly the DLLs
# the binary imports (all of them DLLs of Windows itself). Each EXPORT is
# "ordinal:name"; when any is given the export table must hold exactly those
# entries.
set -u
objdump=$1 file=$2 machine=$3 imports=$4
shift 4

fail() { echo "check-pe: $file: $*" >&2; exit 1; }
[ -f "$file" ] || fail "missing"
dump=$("$objdump" -p "$file") || fail "objdump failed"

case $machine in
  x64) want="pei-x86-64" ;;
  x86) want="pei-i386" ;;
  *) fail "unknown machine $machine" ;;
esac
echo "$dump" | grep -q "file format $want" || fail "not $want"

# Everything of the C and C++ run-time is linked in: only DLLs of Windows itself.
allowed='^(kernel32|user32|advapi32|shell32|shlwapi|ole32|oleaut32|setupapi|hid|winmm|msvcrt|gdi32|version|comctl32|propsys|uuid|rpcrt4|userenv|api-ms-win-crt-[a-z0-9-]+)\.dll$'
while read -r dll; do
  low=$(echo "$dll" | tr 'A-Z' 'a-z')
  echo "$low" | grep -Eq "$allowed" || fail "imports $dll"
done < <(echo "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p')

have=$(echo "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
want=$(echo "$imports" | tr ',' '\n' | tr 'A-Z' 'a-z' | sed '/^$/d' | sort -u)
[ "$have" = "$want" ] || fail "imports differ:
have:
$have
want:
$want"

if [ $# -gt 0 ]; then
  # The name table lists each name with its index into the address table;
  # the ordinal is that index plus the ordinal base.
  have=$(echo "$dump" | awk '
    /^Ordinal Base/ { base = $3 }
    /^\[Ordinal\/Name Pointer\] Table/ { t = 1; next }
    t && /^\t\[ *[0-9]+\]/ { gsub(/[\[\]]/, " "); print ($1 + base) ":" $2; next }
    t && NF == 0 { t = 0 }' | sort)
  want=$(printf '%s\n' "$@" | sort)
  [ "$have" = "$want" ] || fail "exports differ:
have:
$have
want:
$want"
fi
echo "check-pe: $file: ok"
