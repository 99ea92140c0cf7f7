#!/bin/bash
# Proves that the stub core links to nothing it did not mean to.
#
# Usage: check_freestanding.sh NM OBJDUMP ARCHIVE...
#
# Every symbol that the objects of the archives leave undefined must be defined in one of the
# archives or be a procedure of the platform interface (dos_*). Anything else is a library call
# or a helper the compiler inserted (memcpy for a struct copy, memset for "= {}", a stack guard,
# a static-initialisation guard), none of which exists in the real-mode build. The objects must
# also hold no static constructors: nothing runs .init_array in the real-mode build.
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 NM OBJDUMP ARCHIVE..." >&2
  exit 2
fi
nm_tool=$1
objdump_tool=$2
shift 2

# nm -P -A prints "archive[member]: name type value size"; archive headers have no type field.
symbols=$("$nm_tool" -P -A "$@")
undefined=$(awk '$3 == "U" || $3 == "w" || $3 == "v" { print $2 }' <<<"$symbols" | sort -u)
defined=$(awk 'NF >= 3 && $3 ~ /^[A-TV-Z]$/ { print $2 }' <<<"$symbols" | sort -u)

failed=0
for symbol in $undefined; do
  if grep -qxF -- "$symbol" <<<"$defined"; then continue; fi
  # The platform interface, as C++ names (_Z<length>dos_...) or plain ones.
  if [[ $symbol =~ ^_Z[0-9]+dos_ || $symbol =~ ^dos_ ]]; then continue; fi
  echo "stray reference: $symbol" >&2
  failed=1
done

if "$objdump_tool" -h "$@" | grep -qE '\.(init_array|ctors)'; then
  echo "static constructor: an object holds .init_array or .ctors" >&2
  failed=1
fi

if [ $failed -ne 0 ]; then
  echo "the stub core must reference only itself and the dos_* platform procedures" >&2
  exit 1
fi
echo "freestanding: $(wc -w <<<"$undefined") undefined symbols, all inside the core or dos_*"
