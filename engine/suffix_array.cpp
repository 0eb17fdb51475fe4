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

// L-type (larger than the suffix after it) or S-type.
using suffix_types = std::vector<unsigned char>;

bool is_lms(const suffix_types& larger, int32_t i) {
  return i > 0 && !larger[i] && larger[i - 1];
}

// Sorts every suffix from the sorted LMS suffixes lms (in their order): L
// suffixes left to right from the bucket starts, then S suffixes right to
// left from the bucket ends.
template <typename text>
void induce(const text& s, int32_t n, int32_t symbols,
            const suffix_types& larger, const std::vector<int32_t>& lms,
            const std::vector<int32_t>& counts, int32_t* sa,
            std::vector<int32_t>& bucket) {
  auto bucket_ends = [&](bool starts) {
    int32_t sum = 0;
    for (int32_t c = 0; c < symbols; ++c) {
      sum += counts[c];
      bucket[c] = starts ? sum - counts[c] : sum;
    }
  };
  std::fill(sa, sa + n, -1);
  bucket_ends(false);
  for (size_t k = lms.size(); k-- > 0;) sa[--bucket[s[lms[k]]]] = lms[k];
  bucket_ends(true);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = sa[k] - 1;
    if (i >= 0 && larger[i]) sa[bucket[s[i]]++] = i;
  }
  bucket_ends(false);
  for (int32_t k = n; k-- > 1;) {
    const int32_t i = sa[k] - 1;
    if (i >= 0 && !larger[i]) sa[--bucket[s[i]]] = i;
  }
}

template <typename text>
void sort_suffixes(const text& s, int32_t n, int32_t symbols, int32_t* sa) {
  suffix_types larger(n, 0);
  std::vector<int32_t> lms;
  for (int32_t i = n - 2; i >= 0; --i) {
    larger[i] = s[i] > s[i + 1] || (s[i] == s[i + 1] && larger[i + 1]);
    if (larger[i] && !larger[i + 1]) lms.push_back(i + 1);
  }
  std::reverse(lms.begin(), lms.end());
  std::vector<int32_t> counts(symbols, 0), bucket(symbols);
  for (int32_t i = 0; i < n; ++i) ++counts[s[i]];
  induce(s, n, symbols, larger, lms, counts, sa, bucket);

  // The LMS suffixes in their induced order, then each LMS substring named
  // by its rank among the distinct ones (equal substrings, equal names).
  std::vector<int32_t> sorted_lms(lms.size());
  size_t m = 0;
  for (int32_t k = 0; k < n; ++k)
    if (is_lms(larger, sa[k])) sorted_lms[m++] = sa[k];
  // sa is free now: the names go at sa[position].
  int32_t name = 0;
  sa[sorted_lms[0]] = 0;  // the sentinel alone
  for (size_t k = 1; k < m; ++k) {
    const int32_t a0 = sorted_lms[k - 1], b0 = sorted_lms[k];
    bool differ = s[a0] != s[b0];
    for (int32_t a = a0 + 1, b = b0 + 1; !differ; ++a, ++b) {
      if (s[a] != s[b]) {
        differ = true;
        break;
      }
      const bool a_end = is_lms(larger, a), b_end = is_lms(larger, b);
      if (a_end || b_end) {
        differ = !(a_end && b_end);
        break;
      }
    }
    sa[b0] = differ ? ++name : name;
  }
  if (name + 1 < static_cast<int32_t>(m)) {
    std::vector<int32_t> reduced(m);
    for (size_t k = 0; k < m; ++k) reduced[k] = sa[lms[k]];
    std::vector<int32_t> reduced_sa(m);
    sort_suffixes(name_text{reduced.data()}, static_cast<int32_t>(m), name + 1,
                  reduced_sa.data());
    for (size_t k = 0; k < m; ++k) sorted_lms[k] = lms[reduced_sa[k]];
  }
  induce(s, n, symbols, larger, sorted_lms, counts, sa, bucket);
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
