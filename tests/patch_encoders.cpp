/*
 * Builds BPS and UPS patches in two stages: a planner compares two buffers and returns a plan, and
 * an encoder turns a plan into bytes. The encoders don't check a plan's sizes, lengths or
 * checksums against each other, so an inconsistent plan is written as it stands. The BPS planner
 * finds matches through hash chains over the source and over the part of the target already
 * covered; the UPS planner compares the buffers byte by byte. Both encoders append the three
 * CRC32s last, because the final one covers everything before it.
 */
#include "tests/patch_encoders.h"

#include <algorithm>

#include "engine/crc32.h"

namespace {

// Low byte first whatever the host's byte order: 0x11223344 is appended as 44 33 22 11.
void put_le32(bytes& into, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    into.push_back(static_cast<unsigned char>(value >> shift));
}

void put(bytes& into, const bytes& more) {
  into.insert(into.end(), more.begin(), more.end());
}

uint32_t crc_of(const bytes& data) { return crc32(data.data(), data.size()); }

void finish_with_crcs(bytes& patch, uint32_t from_crc, uint32_t to_crc) {
  put_le32(patch, from_crc);
  put_le32(patch, to_crc);
  // Must come last: the checksum is taken before its own four bytes are appended, so it covers the
  // body and the two CRC32s above.
  put_le32(patch, crc_of(patch));
}

// A cursor's move as the copies spell it: distance << 1, low bit for back.
uint64_t spelled_move(int64_t move) {
  // A move of 3 becomes 6 and a move of -3 becomes 7.
  return move < 0 ? (static_cast<uint64_t>(-move) << 1) | 1
                  : static_cast<uint64_t>(move) << 1;
}

// The low two bits hold the kind and the rest length - 1, so length 5 with kind 2 gives 4 << 2 | 2
// = 18. Length must be at least 1; zero wraps round to a huge number.
uint64_t action_number(unsigned kind, uint64_t length) {
  return (length - 1) << 2 | kind;
}

// Candidate places for a match: every position whose next four bytes hash
// alike, newest first, a few deep.
constexpr size_t KEY_BYTES = 4;
constexpr int CHAIN_DEPTH = 16;
// About one slot per position, from 2^8 to 2^16 slots.
struct match_index {
  // Set before newest is sized and fixed from then on, since key_at's results must stay below
  // newest.size(). For 1000 positions it grows to 10, giving 1024 slots.
  unsigned hash_bits = 8;
  // The chain heads: the last position indexed under each key, or -1 for none.
  std::vector<int64_t> newest;
  // For each position, the one indexed before it under the same key; -1 ends the chain.
  std::vector<int64_t> older;

  explicit match_index(size_t positions) : older(positions, -1) {
    while (hash_bits < 16 && (size_t{1} << hash_bits) < positions) ++hash_bits;
    newest.assign(size_t{1} << hash_bits, -1);
  }

  // Reads four bytes, so callers first check that at + KEY_BYTES fits in data. Different bytes may
  // share a key, so a hit is only a candidate.
  uint32_t key_at(const bytes& data, size_t at) const {
    uint32_t key = static_cast<uint32_t>(data[at]) | data[at + 1] << 8 |
                   data[at + 2] << 16 |
                   static_cast<uint32_t>(data[at + 3]) << 24;
    return (key * 2654435761u) >> (32 - hash_bits);
  }
};

// Call once per position, in rising order, to keep chains newest first. Indexing the newest
// position again would link it to itself. The last three positions have no full key and are left
// out.
void index_position(match_index& index, const bytes& data, size_t at) {
  if (at + KEY_BYTES > data.size()) return;
  uint32_t key = index.key_at(data, at);
  index.older[at] = index.newest[key];
  index.newest[key] = static_cast<int64_t>(at);
}

struct match {
  uint64_t from = 0;
  uint64_t length = 0;
};

// The longest run of from[at_from...] equal to target[at...]; from may be the
// target itself, reading ahead into what the copy writes.
uint64_t common_length(const bytes& from, size_t at_from, const bytes& target,
                       size_t at) {
  uint64_t length = 0;
  while (at_from + length < from.size() && at + length < target.size() &&
         from[at_from + length] == target[at + length])
    ++length;
  return length;
}

// Compares real bytes for each candidate, so a hash collision just yields a short or zero length.
// On equal lengths the newest candidate stays. Length 0 means nothing was found.
match longest_match(const match_index& index, const bytes& from,
                    const bytes& target, size_t at) {
  match best;
  if (at + KEY_BYTES > target.size()) return best;
  int64_t candidate = index.newest[index.key_at(target, at)];
  for (int depth = 0; candidate >= 0 && depth < CHAIN_DEPTH; ++depth) {
    uint64_t length =
        common_length(from, static_cast<size_t>(candidate), target, at);
    if (length > best.length) best = {static_cast<uint64_t>(candidate), length};
    candidate = index.older[static_cast<size_t>(candidate)];
  }
  return best;
}

}  // namespace

bytes patch_number(uint64_t value) {
  bytes spelled;
  for (;;) {
    unsigned char low = value & 0x7F;
    value >>= 7;
    if (value == 0) {
      spelled.push_back(low | 0x80);
      return spelled;
    }
    spelled.push_back(low);
    // Taking one off after each continued byte leaves each value a single spelling: 127 is FF, 128
    // is 00 80, and 300 is 2C 81. The high bit marks the last byte.
    --value;
  }
}

bytes bps_patch_of(const bps_plan& plan) {
  bytes patch = {'B', 'P', 'S', '1'};
  put(patch, patch_number(plan.source_size));
  put(patch, patch_number(plan.target_size));
  put(patch, patch_number(plan.metadata.size()));
  patch.insert(patch.end(), plan.metadata.begin(), plan.metadata.end());
  for (const bps_action& action : plan.actions) {
    switch (action.kind) {
      case bps_kind::source_read:
        put(patch, patch_number(action_number(0, action.length)));
        break;
      case bps_kind::target_read:
        put(patch, patch_number(action_number(1, action.data.size())));
        put(patch, action.data);
        break;
      case bps_kind::source_copy:
        put(patch, patch_number(action_number(2, action.length)));
        put(patch, patch_number(spelled_move(action.cursor_move)));
        break;
      case bps_kind::target_copy:
        put(patch, patch_number(action_number(3, action.length)));
        put(patch, patch_number(spelled_move(action.cursor_move)));
        break;
      // No action number is written, so the data itself has to supply one if a decoder is to read
      // on.
      case bps_kind::raw: put(patch, action.data); break;
    }
  }
  finish_with_crcs(patch, plan.source_crc32, plan.target_crc32);
  return patch;
}

bps_plan bps_plan_between(const bytes& source, const bytes& target,
                          const std::string& metadata) {
  bps_plan plan;
  plan.source_size = source.size();
  plan.target_size = target.size();
  plan.metadata = metadata;
  plan.source_crc32 = crc_of(source);
  plan.target_crc32 = crc_of(target);

  match_index in_source(source.size()), in_target(target.size());
  for (size_t at = 0; at < source.size(); ++at)
    index_position(in_source, source, at);

  // A match shorter than this costs more to spell than the bytes themselves.
  constexpr uint64_t SHORTEST_COPY = 4;
  // Each cursor rests just past its last copy, and moves are relative to it. After a source copy
  // of 5 bytes from 10, a copy from 4 has a move of 4 - 15 = -11. Source reads and target reads
  // leave both cursors alone.
  int64_t source_cursor = 0, target_cursor = 0;
  bytes literal;
  // Gathers unmatched bytes into one target read. It must run before another action is added, or
  // the output order would change, and once more after the loop for a trailing run.
  auto flush_literal = [&] {
    if (literal.empty()) return;
    plan.actions.push_back({bps_kind::target_read, 0, 0, literal});
    literal.clear();
  };
  size_t out = 0;
  while (out < target.size()) {
    uint64_t in_place =
        out < source.size() ? common_length(source, out, target, out) : 0;
    match moved = longest_match(in_source, source, target, out);
    // Position out is not indexed yet, so a candidate always lies before it, yet the match may run
    // past it. With an empty source and target "aaaaaa", the first byte is a literal and the other
    // five are one target copy from 0.
    match repeated = longest_match(in_target, target, target, out);
    uint64_t length = std::max({in_place, moved.length, repeated.length});
    if (length < SHORTEST_COPY) {
      literal.push_back(target[out]);
      index_position(in_target, target, out);
      ++out;
      continue;
    }
    flush_literal();
    // Ties go to the source read, which needs no cursor move, then to the source copy.
    if (length == in_place) {
      plan.actions.push_back({bps_kind::source_read, length, 0, {}});
    } else if (length == moved.length) {
      plan.actions.push_back({bps_kind::source_copy,
                              length,
                              static_cast<int64_t>(moved.from) - source_cursor,
                              {}});
      source_cursor = static_cast<int64_t>(moved.from + length);
    } else {
      plan.actions.push_back(
          {bps_kind::target_copy,
           length,
           static_cast<int64_t>(repeated.from) - target_cursor,
           {}});
      target_cursor = static_cast<int64_t>(repeated.from + length);
    }
    // Positions inside a copy are indexed too, so later matches can start in the middle of it.
    for (uint64_t i = 0; i < length; ++i)
      index_position(in_target, target, out + i);
    out += length;
  }
  flush_literal();
  return plan;
}

bytes bps_patch_between(const bytes& source, const bytes& target,
                        const std::string& metadata) {
  return bps_patch_of(bps_plan_between(source, target, metadata));
}

bytes ups_patch_of(const ups_plan& plan) {
  bytes patch = {'U', 'P', 'S', '1'};
  put(patch, patch_number(plan.input_size));
  put(patch, patch_number(plan.output_size));
  for (const ups_hunk& hunk : plan.hunks) {
    put(patch, patch_number(hunk.skip));
    put(patch, hunk.xor_bytes);
    patch.push_back(0);
  }
  put(patch, plan.raw_tail);
  finish_with_crcs(patch, plan.input_crc32, plan.output_crc32);
  return patch;
}

ups_plan ups_plan_between(const bytes& input, const bytes& output) {
  ups_plan plan;
  plan.input_size = input.size();
  plan.output_size = output.size();
  plan.input_crc32 = crc_of(input);
  plan.output_crc32 = crc_of(output);
  const size_t longer = std::max(input.size(), output.size());
  // The shorter buffer counts as padded with zeros. Zero bytes in the longer one's tail therefore
  // make no hunk, and only the two sizes record them.
  auto difference = [&](size_t at) -> unsigned char {
    unsigned char from = at < input.size() ? input[at] : 0;
    unsigned char to = at < output.size() ? output[at] : 0;
    return from ^ to;
  };
  size_t position = 0;
  for (size_t at = 0; at < longer;) {
    if (difference(at) == 0) {
      ++at;
      continue;
    }
    ups_hunk hunk;
    hunk.skip = at - position;
    while (at < longer && difference(at) != 0)
      hunk.xor_bytes.push_back(difference(at++));
    plan.hunks.push_back(hunk);
    // The ending 0x00 stands for one unchanged byte, so the next skip counts from after it. With
    // differences at 2 to 4 and at 7, the skips are 2 and 7 - 6 = 1. The next difference is at
    // least at + 1, so the subtraction can't wrap.
    position = at + 1;  // past the hunk's ending 0x00
  }
  return plan;
}

bytes ups_patch_between(const bytes& input, const bytes& output) {
  return ups_patch_of(ups_plan_between(input, output));
}

void fix_patch_crc32(bytes& patch) {
  // Keeps size() - 4 from wrapping; a shorter patch is left unchanged.
  if (patch.size() < 4) return;
  const uint32_t crc = crc32(patch.data(), patch.size() - 4);
  // Same low-byte-first order as put_le32, but overwriting in place so that the size stays the
  // same.
  for (int i = 0; i < 4; ++i)
    patch[patch.size() - 4 + i] = static_cast<unsigned char>(crc >> (8 * i));
}
