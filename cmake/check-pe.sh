#!/usr/bin/env bash
# Static check of one Windows binary: machine type, imported DLLs, application
# manifest and exports.
#   check-pe.sh OBJDUMP FILE MACHINE IMPORTS MANIFEST [EXPORT ...]
# MACHINE is x64 or x86. IMPORTS lists, separated by commas, exactly the DLLs
# the binary imports (all of them DLLs of Windows itself). MANIFEST is
# asInvoker (a program: resource 24, ID 1, the only manifest, asking to run
# with its caller's rights and no UI access) or none (a DLL: no manifest).
# Each EXPORT is "ordinal:name"; when any is given the export table must hold
# exactly those entries.
set -u
objdump=$1 file=$2 machine=$3 imports=$4 manifest=$5
shift 5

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

# The resources as windres prints them: a manifest opens with a line
# "<name> 24 /* RT_MANIFEST */", and its text follows as quoted strings up to END.
windres=${objdump%objdump}windres
resources=$("$windres" -J coff -O rc -i "$file" 2>/dev/null)
names=$(echo "$resources" | sed -n 's|^\(.*\) 24 /\* RT_MANIFEST \*/$|\1|p')
case $manifest in
  asInvoker)
    [ -n "$names" ] || fail "no application manifest"
    [ "$names" = "1" ] || fail "manifests $(echo $names): want the one of ID 1 alone"
    text=$(echo "$resources" | awk '
      / 24 \/\* RT_MANIFEST \*\/$/ { m = 1; next }
      m && /^END$/ { m = 0 }
      m && /^ *"/ { sub(/^ *"/, ""); sub(/"$/, ""); gsub(/""/, "\""); gsub(/\\n/, " "); printf "%s", $0 }')
    echo "$text" | grep -Eq '<requestedExecutionLevel[[:space:]]+level="asInvoker"[[:space:]]+uiAccess="false"[[:space:]]*/>' ||
      fail "the manifest does not ask for level asInvoker without UI access:
$text"
    ;;
  none) [ -z "$names" ] || fail "carries an application manifest" ;;
  *) fail "MANIFEST must be asInvoker or none" ;;
esac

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
