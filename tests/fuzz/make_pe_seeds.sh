#!/usr/bin/env bash
# Writes the PE reader fuzz target's seed corpus into the directory given:
# small Windows executables made with the MinGW binutils (a program resource
# in one language or another, beside other resources, or none), and a 32-bit
# ELF file carrying a resource section as tarn-bind writes it.
set -euo pipefail
out=${1:?usage: make_pe_seeds.sh DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
printf '.globl _start\n_start:\n  ret\n' > stub.s
i686-w64-mingw32-as stub.s -o stub.o
printf '\001\000\000\000\303\000\000\000\000\000\000\000\000\000\000\000\000' > module.bin
head -c 3000 /dev/urandom > large.bin
exe() {  # exe NAME RC-LINES...
  local name=$1
  shift
  printf '%s\n' "$@" > "$name.rc"
  i686-w64-mingw32-windres --preprocessor=cpp -O coff -i "$name.rc" -o "$name.o"
  i686-w64-mingw32-ld -e _start -o "$out/$name.exe" stub.o "$name.o"
}
exe plain '1111 RCDATA "module.bin"'
exe german 'LANGUAGE 7, 1' '1111 RCDATA "large.bin"'
exe several '1 RCDATA "module.bin"' '1111 RCDATA "large.bin"' 'NAMED RCDATA "module.bin"' \
    '2 RCDATA "module.bin"'
exe languages 'LANGUAGE 9, 1' '1111 RCDATA "module.bin"' 'LANGUAGE 7, 1' '1111 RCDATA "large.bin"'
exe other '1112 RCDATA "module.bin"'
i686-w64-mingw32-ld -e _start -o "$out/bare.exe" stub.o
# The resource table of a bound game: type, id, size, bytes; count, length, magic.
python3 - <<'PY'
import struct
image = open("module.bin", "rb").read()
entries = struct.pack("<III", 10, 1111, len(image)) + image
open("table.bin", "wb").write(entries + struct.pack("<II", 1, len(entries)) + b"TARNRSRC")
PY
printf 'int main(void) { return 0; }\n' > main.c
gcc -m32 -Os -s main.c -o main
objcopy --add-section .tarn.rsrc=table.bin main "$out/bound.elf"
ls "$out" | wc -l
