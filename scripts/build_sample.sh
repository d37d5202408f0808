#!/usr/bin/env bash
# Builds the sample game's content releases with the harbor tool:
#   release v1 (sample/content/common + v1) into the packaged resources the client reads
#   (resources/Content), release v2 (common + v2) into the folder the devserver's CDN serves
#   (run/cdn/2.20.0 unless given).
# usage: scripts/build_sample.sh BUILD_DIR [PACKAGED_DIR CDN_FOLDER]
# BUILD_DIR is a configured and built CMake build folder holding the harbor executable.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if (($# != 1 && $# != 3)); then
  echo "usage: $0 BUILD_DIR [PACKAGED_DIR CDN_FOLDER]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
packaged=${2:-$root/resources/Content}
cdn=${3:-$root/run/cdn/2.20.0}
settings=$root/config/dev.json
harbor=$build/src/app/harbor
[[ -x $harbor ]] || { echo "build_sample: no harbor executable at $harbor" >&2; exit 1; }
mkdir -p "$build/sample"
stages=$(mktemp -d "$build/sample/stage.XXXXXX")
trap 'rm -rf "$stages"' EXIT

# The sprite is drawn here, so that no binary file is kept in the sources: an 8x8 piece with a
# one-pixel border, written as a plain RGBA PNG.
write_sprite() {
  python3 - "$1" <<'PY'
import struct, sys, zlib
size, fill, edge = 8, (236, 176, 64, 255), (120, 72, 16, 255)
rows = b""
for y in range(size):
    row = b"\x00"
    for x in range(size):
        row += bytes(edge if x in (0, size - 1) or y in (0, size - 1) else fill)
    rows += row
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY
}

# build_release SOURCE OUT: stages the sources, packs and enciphers the Lua modules of Assets/Lua
# into the code pack the Lua host loads, draws the sprite, and builds the release folder.
build_release() {
  local source=$1 out=$2
  local stage=$stages/$(basename "$source")
  mkdir -p "$stage"
  cp -r "$root/sample/content/common/." "$stage/"
  cp -r "$source/." "$stage/"
  mkdir -p "$stage/modules" "$stage/Assets/Scripts/Lua" "$stage/Assets/Sprites"
  for module in "$stage"/Assets/Lua/*.lua; do
    cp "$module" "$stage/modules/$(basename "$module").bytes"
  done
  "$harbor" pack --settings "$settings" "$stage/modules" "$stage/Assets/Scripts/Lua/Lua.bytes"
  write_sprite "$stage/Assets/Sprites/Piece.png"
  rm -rf "$out"
  "$harbor" content build --settings "$settings" --manifest "$stage/manifest.json" --out "$out"
}

build_release "$root/sample/content/v1" "$packaged"
build_release "$root/sample/content/v2" "$cdn"
echo "build_sample: v1 packaged in $packaged, v2 on the CDN in $cdn"
