/*
 * Makes a BPS patch that rebuilds the target from the source, both without their copier headers.
 * make_bps_patch writes the patch's header, walk appends the actions, and the checksums close it.
 * Before the walk, find_nearest_earlier sorts the suffixes of source and target joined, which
 * gives each target position its best places to copy from. walk then goes through the target once,
 * greedily taking the copy that saves the most bytes, or else adding the byte to a pending
 * literal. The walker's two cursors must move just as those of a program applying the patch,
 * because copy offsets are written relative to them.
 */
#include "engine/bps_maker.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "engine/crc32.h"
#include "engine/limits.h"
#include "engine/patch_writing.h"
#include "engine/rom_image.h"
#include "engine/suffix_array.h"

namespace {

// The values are part of the patch format, the low two bits of an action number, so they can't be
// renumbered.
enum action_kind : unsigned {
  SOURCE_READ = 0,
  TARGET_READ = 1,
  SOURCE_COPY = 2,
  TARGET_COPY = 3,
};

constexpr int32_t NO_POSITION = -1;

size_t data_offset(size_t size) {
  return has_copier_header(size) ? COPIER_HEADER_SIZE : 0;
}

// For every target position, the two text positions (the text is the
// source, then the target) nearest to it in suffix order that come before
// it in the text: between them they hold its longest match in the source
// or earlier in the target. NO_POSITION where there is none.
struct nearest_earlier {
  // Indexed by target offset, but holding text positions: a value below source_size lies in the
  // source, and source_size + k is target offset k.
  std::vector<int32_t> above, below;
};

bool find_nearest_earlier(const unsigned char* source, size_t source_size,
                          const unsigned char* target, size_t target_size,
                          nearest_earlier& out) {
  std::vector<int32_t> sa;
  {
    // The joined text lives only in this block, so its memory is freed before the result arrays
    // are allocated.
    byte_vector text;
    text.reserve(source_size + target_size);
    text.insert(text.end(), source, source + source_size);
    text.insert(text.end(), target, target + target_size);
    if (!build_suffix_array(text.data(), text.size(), sa)) return false;
  }
  // Text positions are 32-bit; the narrowing relies on make_bps_patch having held both sizes to
  // ROM_SIZE_LIMIT.
  const int32_t first_target = static_cast<int32_t>(source_size);
  out.above.assign(target_size, NO_POSITION);
  out.below.assign(target_size, NO_POSITION);
  // A stack of text positions rising from its bottom: the nearest smaller
  // position is what is left on top once the larger ones are gone.
  std::vector<int32_t> stack;
  // With first_target 3 and suffix order 5, 2, 7, 3: 5 finds nothing, 2 pops 5 and is a source
  // position, 7 gets 2, and 3 pops 7 and gets 2. Each position is pushed once and popped at most
  // once, so a sweep takes linear time.
  auto sweep = [&](int32_t at, std::vector<int32_t>& into) {
    while (!stack.empty() && stack.back() > at) stack.pop_back();
    // Source positions get no result of their own but are still pushed, as matches for target
    // positions.
    if (at >= first_target)
      into[at - first_target] = stack.empty() ? NO_POSITION : stack.back();
    stack.push_back(at);
  };
  // The prefix two suffixes share can't grow as they lie further apart in sorted order, so the
  // nearest earlier one on each side is enough.
  for (size_t r = 0; r < sa.size(); ++r) sweep(sa[r], out.above);
  // Positions left over from the first sweep would pass for neighbours on the other side.
  stack.clear();
  for (size_t r = sa.size(); r-- > 0;) sweep(sa[r], out.below);
  return true;
}

size_t common_length(const unsigned char* a, size_t a_left,
                     const unsigned char* b, size_t b_left) {
  const size_t most = std::min(a_left, b_left);
  size_t length = 0;
  while (length < most && a[length] == b[length]) ++length;
  return length;
}

// A cursor's move as the copies spell it: distance << 1, low bit for back.
uint64_t spelled_move(int64_t move) {
  // A move of 3 is spelled 6, a move of -3 is spelled 7, and staying put is 0.
  return move < 0 ? (static_cast<uint64_t>(-move) << 1) | 1
                  : static_cast<uint64_t>(move) << 1;
}

uint64_t action_number(unsigned kind, uint64_t length) {
  // length must be at least 1, or the subtraction wraps. A source copy of 5 bytes gives 4 << 2 | 2
  // = 18.
  return (length - 1) << 2 | kind;
}

struct candidate {
  unsigned kind = TARGET_READ;
  size_t from = 0;  // where a copy reads: a source or a target offset
  size_t length = 0;
  // Starts at 0, so a copy that saves nothing does not replace the default candidate.
  int64_t gain = 0;  // bytes saved against target reads
};

struct walker {
  const unsigned char* source;
  size_t source_size;
  const unsigned char* target;
  size_t target_size;
  byte_vector& patch;
  bps_make_report& report;
  // Each cursor stands just past the last copy of its kind, so it is never negative.
  int64_t source_cursor = 0, target_cursor = 0;
  // The target bytes passed over but not yet written to the patch; literal_begin means something
  // only while literal_length is above 0.
  size_t literal_begin = 0, literal_length = 0;

  void consider(candidate& best, unsigned kind, size_t from, size_t at) const {
    size_t length = 0;
    int64_t cost = 0;
    if (kind == TARGET_COPY) {
      // A copy must start in target bytes that already exist, but may run on into those it makes:
      // in "AAAA" at 1, copying from 0 matches 3 bytes.
      if (from >= at) return;
      length = common_length(target + from, target_size - from, target + at,
                             target_size - at);
      cost = patch_number_size(
          spelled_move(static_cast<int64_t>(from) - target_cursor));
    } else {
      if (from >= source_size) return;
      length = common_length(source + from, source_size - from, target + at,
                             target_size - at);
      if (kind == SOURCE_COPY)
        cost = patch_number_size(
            spelled_move(static_cast<int64_t>(from) - source_cursor));
    }
    // action_number can't spell a length of 0.
    if (length == 0) return;
    cost += patch_number_size(action_number(kind, length));
    // Ten bytes copied from 100 past the source cursor: action number 38 takes one byte and move
    // 200 takes two, so the gain is 7. On equal gains the candidate considered first stays.
    const int64_t gain = static_cast<int64_t>(length) - cost;
    if (gain > best.gain) best = {kind, from, length, gain};
  }

  void flush_literal() {
    if (literal_length == 0) return;
    append_patch_number(patch, action_number(TARGET_READ, literal_length));
    patch.insert(patch.end(), target + literal_begin,
                 target + literal_begin + literal_length);
    ++report.target_reads;
    literal_length = 0;
  }

  void emit(const candidate& c) {
    // The pending bytes come before the copy in the target, so they must be written before it.
    flush_literal();
    append_patch_number(patch, action_number(c.kind, c.length));
    const int64_t from = static_cast<int64_t>(c.from);
    switch (c.kind) {
      // A source read takes the bytes at the target's own offset, so it spells no move and leaves
      // both cursors alone.
      case SOURCE_READ: ++report.source_reads; break;
      case SOURCE_COPY:
        append_patch_number(patch, spelled_move(from - source_cursor));
        source_cursor = from + static_cast<int64_t>(c.length);
        ++report.source_copies;
        break;
      default:
        append_patch_number(patch, spelled_move(from - target_cursor));
        target_cursor = from + static_cast<int64_t>(c.length);
        ++report.target_copies;
    }
  }
};

// How far the work is once the suffixes are sorted: most of the time goes
// there (see BENCHMARKS.md).
constexpr int SORTED_PERCENT = 80;

void walk(walker& w, const nearest_earlier& nearest, bps_progress progress) {
  const size_t step = std::max<size_t>(w.target_size / 50, 1);
  size_t next_report = step;
  for (size_t at = 0; at < w.target_size;) {
    candidate best;
    w.consider(best, SOURCE_READ, at, at);
    // Going on from a cursor spells a move of 0, a single byte, so a shorter match here can beat
    // the longest one found far away.
    w.consider(best, SOURCE_COPY, static_cast<size_t>(w.source_cursor), at);
    w.consider(best, TARGET_COPY, static_cast<size_t>(w.target_cursor), at);
    for (int32_t q : {nearest.above[at], nearest.below[at]}) {
      if (q == NO_POSITION) continue;
      const size_t p = static_cast<size_t>(q);
      if (p < w.source_size)
        w.consider(best, SOURCE_COPY, p, at);
      else
        w.consider(best, TARGET_COPY, p - w.source_size, at);
    }
    // Breaking a target read costs the next one's number.
    if (best.gain > (w.literal_length > 0 ? 1 : 0)) {
      // While a literal is pending, a gain of 1 is not enough to get here, and the byte joins the
      // literal instead.
      w.emit(best);
      at += best.length;
    } else {
      if (w.literal_length == 0) w.literal_begin = at;
      ++w.literal_length;
      ++at;
    }
    if (progress.report && at >= next_report && at < w.target_size) {
      progress.report(
          progress.context,
          static_cast<int>(SORTED_PERCENT +
                           (100 - SORTED_PERCENT) * at / w.target_size));
      // Counted from at, since one long copy can jump several steps; it then gives one report, not
      // a burst.
      next_report = at + step;
    }
  }
  // A literal that runs to the target's end has no copy after it to write it out.
  w.flush_literal();
  w.report.actions = w.report.source_reads + w.report.target_reads +
                     w.report.source_copies + w.report.target_copies;
}

}  // namespace

bps_make_result make_bps_patch(const unsigned char* source, size_t source_size,
                               const unsigned char* target, size_t target_size,
                               const unsigned char* metadata,
                               size_t metadata_size, byte_vector& patch,
                               bps_make_report& report, bps_progress progress) {
  patch.clear();
  if (source_size > ROM_SIZE_LIMIT || target_size > ROM_SIZE_LIMIT)
    return bps_make_result::too_large;
  bps_make_report made;
  // Both skips are worked out from the full sizes before these shrink, since a header is
  // recognised by the size.
  const size_t skip_source = data_offset(source_size);
  const size_t skip_target = data_offset(target_size);
  made.source_header_left_out = skip_source != 0;
  made.target_header_left_out = skip_target != 0;
  source += skip_source;
  target += skip_target;
  source_size -= skip_source;
  target_size -= skip_target;
  made.source_size = source_size;
  made.target_size = target_size;
  try {
    if (progress.report) progress.report(progress.context, 0);
    nearest_earlier nearest;
    if (!find_nearest_earlier(source, source_size, target, target_size,
                              nearest))
      return bps_make_result::no_memory;
    if (progress.report) progress.report(progress.context, SORTED_PERCENT);
    // The sizes written are those without copier headers, matching the bytes that the actions and
    // checksums cover.
    patch.assign({'B', 'P', 'S', '1'});
    append_patch_number(patch, source_size);
    append_patch_number(patch, target_size);
    append_patch_number(patch, metadata_size);
    patch.insert(patch.end(), metadata, metadata + metadata_size);
    // The walker holds patch and made by reference, so the actions are appended after the metadata
    // and the counts land in made.
    walker w{source, source_size, target, target_size, patch, made};
    walk(w, nearest, progress);
    made.source_crc32 = crc32(source, source_size);
    made.target_crc32 = crc32(target, target_size);
    // The footer goes last, because the patch's own checksum covers everything before it.
    made.patch_crc32 =
        append_patch_footer(patch, made.source_crc32, made.target_crc32);
  } catch (const std::exception&) {  // bad_alloc, length_error
    // An allocation may fail halfway through the walk; the caller gets an empty patch, not part of
    // one.
    patch.clear();
    return bps_make_result::no_memory;
  }
  made.patch_size = patch.size();
  // Copied only on success, so after a failure the caller's report is as it was.
  report = made;
  if (progress.report) progress.report(progress.context, 100);
  return bps_make_result::ok;
}
