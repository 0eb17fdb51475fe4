#include "engine/suffix_array.h"

#include <algorithm>
#include <exception>

namespace {

// The text with a unique smallest symbol at its end, as the sort needs:
// each byte + 1, then 0.
struct byte_text {
  const unsigned char* bytes;
  int32_t last;  // the sentinel's position
  int32_t operator[](int32_t i) const { return i < last ? bytes[i] + 1 : 0; }
};

// A reduced text of names, which ends in its own unique smallest name.
struct name_text {
  const int32_t* names;
  int32_t operator[](int32_t i) const { return names[i]; }
};

// L-type (larger than the suffix after it) or S-type, a byte each.
using suffix_types = std::vector<unsigned char>;

bool is_lms(const suffix_types& larger, int32_t i) {
  return i > 0 && !larger[i] && larger[i - 1];
}

// The start (starts) or the end of each symbol's bucket.
void find_buckets(const std::vector<int32_t>& counts, bool starts,
                  std::vector<int32_t>& bucket) {
  int32_t sum = 0;
  for (size_t c = 0; c < counts.size(); ++c) {
    sum += counts[c];
    bucket[c] = starts ? sum - counts[c] : sum;
  }
}

// From the LMS suffixes at their buckets' ends: the L suffixes left to right
// from the bucket starts, then the S suffixes right to left from the ends.
template <typename text>
void induce(const text& s, int32_t n, const suffix_types& larger,
            const std::vector<int32_t>& counts, int32_t* sa,
            std::vector<int32_t>& bucket) {
  find_buckets(counts, true, bucket);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = sa[k] - 1;
    if (i >= 0 && larger[i]) sa[bucket[s[i]]++] = i;
  }
  find_buckets(counts, false, bucket);
  for (int32_t k = n; k-- > 0;) {
    const int32_t i = sa[k] - 1;
    if (i >= 0 && !larger[i]) sa[--bucket[s[i]]] = i;
  }
}

// Whether the LMS substrings at a and b (up to the next LMS position of
// each) differ in a symbol or a type.
template <typename text>
bool lms_substrings_differ(const text& s, const suffix_types& larger, int32_t a,
                           int32_t b) {
  for (int32_t d = 0;; ++d) {
    if (s[a + d] != s[b + d] || larger[a + d] != larger[b + d]) return true;
    if (d > 0 && is_lms(larger, a + d)) return false;
  }
}

// SA-IS over s, whose last symbol is its unique smallest. The reduced text
// of LMS names and its suffix array live in sa itself: at most n / 2 LMS
// positions, the names in the upper part, the array in the lower.
template <typename text>
void sort_suffixes(const text& s, int32_t n, int32_t symbols, int32_t* sa) {
  suffix_types larger(n, 0);
  for (int32_t i = n - 2; i >= 0; --i)
    larger[i] = s[i] > s[i + 1] || (s[i] == s[i + 1] && larger[i + 1]);
  std::vector<int32_t> counts(symbols, 0), bucket(symbols);
  for (int32_t i = 0; i < n; ++i) ++counts[s[i]];

  // The LMS substrings sorted: LMS positions at their buckets' ends, then
  // induced.
  std::fill(sa, sa + n, -1);
  find_buckets(counts, false, bucket);
  for (int32_t i = 1; i < n; ++i)
    if (is_lms(larger, i)) sa[--bucket[s[i]]] = i;
  induce(s, n, larger, counts, sa, bucket);

  // Named in that order, equal substrings alike: first gathered at the
  // front, each name put at m + position / 2 (no two LMS positions are
  // adjacent), then the names moved to the end in text order.
  int32_t m = 0;
  for (int32_t k = 0; k < n; ++k)
    if (is_lms(larger, sa[k])) sa[m++] = sa[k];
  std::fill(sa + m, sa + n, -1);
  int32_t names = 0, previous = -1;
  for (int32_t k = 0; k < m; ++k) {
    const int32_t at = sa[k];
    if (previous < 0 || lms_substrings_differ(s, larger, at, previous)) ++names;
    previous = at;
    sa[m + at / 2] = names - 1;
  }
  for (int32_t k = n, to = n; k-- > m;)
    if (sa[k] >= 0) sa[--to] = sa[k];
  int32_t* const reduced = sa + n - m;

  // The reduced text's suffix array into sa[0, m): by recursion, or at once
  // when every name is different.
  if (names < m)
    sort_suffixes(name_text{reduced}, m, names, sa);
  else
    for (int32_t k = 0; k < m; ++k) sa[reduced[k]] = k;

  // Back to LMS positions, in the order found, at their buckets' ends; then
  // every suffix induced from them.
  for (int32_t i = 1, k = 0; i < n; ++i)
    if (is_lms(larger, i)) reduced[k++] = i;
  for (int32_t k = 0; k < m; ++k) sa[k] = reduced[sa[k]];
  std::fill(sa + m, sa + n, -1);
  find_buckets(counts, false, bucket);
  for (int32_t k = m; k-- > 0;) {
    const int32_t at = sa[k];
    sa[k] = -1;
    sa[--bucket[s[at]]] = at;
  }
  induce(s, n, larger, counts, sa, bucket);
}

}  // namespace

bool build_suffix_array(const unsigned char* text, size_t size,
                        std::vector<int32_t>& sa) {
  sa.clear();
  if (size > SUFFIX_ARRAY_LIMIT) return false;
  if (size == 0) return true;
  try {
    const int32_t n = static_cast<int32_t>(size) + 1;
    sa.resize(n);
    sort_suffixes(byte_text{text, n - 1}, n, 257, sa.data());
    sa.erase(sa.begin());            // the sentinel's suffix, first of all
  } catch (const std::exception&) {  // bad_alloc, length_error
    sa.clear();
    sa.shrink_to_fit();
    return false;
  }
  return true;
}
