#!/usr/bin/env bash
# Writes the handmade seed inputs into fuzz/corpus/. Each seed shows one
# shape of the IPS format the fuzzer should start from; the files are
# committed, so run this only to change the seeds.
#
# An input is two bytes of choice, then the patch: the ROM's length in units
# of 16 bytes (big-endian).
set -euo pipefail
cd "$(dirname "$0")"
rm -rf corpus && mkdir corpus

# A 0x400-byte ROM.
plain='\x00\x40'
seed() { printf "${3:-$plain}$2" > "corpus/$1.ips"; }

seed empty ''
seed header_only 'PATCH'
seed bad_header 'PATCX\x00\x00\x10\x00\x01\xAA'
seed end_marker_only 'PATCHEOF'
seed one_record 'PATCH\x00\x00\x10\x00\x03\x01\x02\x03EOF'
seed run_record 'PATCH\x00\x02\x00\x00\x00\x00\x03\xAAEOF'
seed run_of_zero 'PATCH\x00\x02\x00\x00\x00\x00\x00\xAAEOF'
seed overlapping 'PATCH\x00\x00\x10\x00\x04\x01\x02\x03\x04\x00\x00\x12\x00\x02\x09\x09EOF'
seed no_end_marker 'PATCH\x00\x00\x10\x00\x01\x01\x00\x40\x02\x00\x01\x02'
seed past_the_end 'PATCH\x00\x08\x00\x00\x02\x55\x66EOF'
seed eof_as_offset 'PATCHEOF\x00\x01\x77EOF'
seed end_marker_and_stray_byte 'PATCH\x00\x00\x10\x00\x01\x01EOF\x00'
seed end_marker_and_two_stray_bytes 'PATCH\x00\x00\x10\x00\x01\x01EOF\x00\x00'
seed partial_offset_one 'PATCH\x00\x00\x10\x00\x01\x01\x00'
seed partial_offset_two 'PATCH\x00\x00\x10\x00\x01\x01\x00\x00'
seed cut_size 'PATCH\x00\x00\x10\x00'
seed cut_data 'PATCH\x00\x00\x10\x00\x04\x01\x02'
seed cut_run_length 'PATCH\x00\x00\x10\x00\x00\x00'
seed cut_run_value 'PATCH\x00\x00\x10\x00\x00\x00\x03'
seed largest_offset 'PATCH\xFF\xFF\xFF\x00\x02\x01\x02\xFF\xFF\xF0\x00\x00\xFF\xFF\x33EOF'
seed largest_first 'PATCH\x40\x02\x00\x00\x01\x01\x00\x00\x10\x00\x01\x02\x00\x00\x20\x00\x01\x03EOF'
# A whole run record, then one cut short.
seed run_then_cut_record 'PATCH\x90\xEF\x01\x00\x00\x00\x90\x00\x00\x00\x00\xF1'
seed big_run 'PATCH\x00\x01\x00\x00\x00\xFF\xFF\x5AEOF'
# The largest data record, 65,535 bytes: also lets the fuzzer grow inputs
# that far.
{ printf "${plain}PATCH\x00\x00\x10\xFF\xFF"; head -c 65535 /dev/zero | tr '\0' '\132'; printf 'EOF'; } \
  > corpus/largest_record.ips

# A patch with a run and data records on an empty ROM, and on one that
# holds both places of the game's internal header.
mixed='PATCH\x00\x00\x10\x00\x04\x01\x02\x03\x04\x00\x03\xF0\x00\x00\x01\x20\x77\x00\x04\x02\x00\x02\x05\x06EOF'
seed empty_rom "$mixed" '\x00\x00'
seed internal_headers 'PATCH\x00\xFF\xD5\x00\x03\x25\x02\x0D\x01\x01\xD0\x00\x00\x00\x20\x31EOF' '\x12\x00'
# A run of length 0 past the ROM's end, in a part of the ROM a record before
# it has touched: it must not lengthen the ROM.
seed run_of_zero_past_the_end 'PATCH\x00\x00\x10\x00\x01\x01\x00\x09\x00\x00\x00\x00\x00\x01EOF'
