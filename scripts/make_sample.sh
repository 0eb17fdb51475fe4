#!/usr/bin/env bash
# Makes the sample that scripts/run.sh patches, in FOLDER (sample/ by
# default): a made-up 0x300200-byte image (a 512-byte copier header and
# 3 MiB of ROM data, not the game) and a patch that reaches past 4 MiB of
# ROM data, so that the run shows the 6 MiB expansion. The README's sample
# run is checked against a run on exactly these files.
#   scripts/make_sample.sh [FOLDER]
set -euo pipefail
folder=${1:-sample}
mkdir -p "$folder"
head -c 3146240 /dev/zero > "$folder/sample.smc"
# "PATCH", a record of 5 bytes at 0x8210, a run of 16 bytes 0xEA at 0x400300,
# then the end marker.
printf 'PATCH\x00\x82\x10\x00\x05Hello\x40\x03\x00\x00\x00\x00\x10\xEAEOF' \
  > "$folder/sample.ips"
