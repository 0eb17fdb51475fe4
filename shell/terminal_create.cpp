// dovrel --create: a patch made from two files and written as the ROM is,
// by a new file synced and renamed into place.
#include <cstdio>
#include <string>
#include <vector>

#include "command/make_patch.h"
#include "command/patch_file.h"
#include "shell/terminal_front_end.h"

namespace {

constexpr int EXIT_MADE = 0;
constexpr int EXIT_NOT_MADE = 1;

// Returns the exit status, so a caller can report and leave in one statement. The text is printed
// as it stands, so file names in it must already have gone through named().
int failed(const std::string& text) {
  std::fprintf(stderr, "dovrel: %s\n", text.c_str());
  return EXIT_NOT_MADE;
}

std::string named(const std::string& path) { return escaped_name(path); }

}  // namespace

int create_patch_file(const terminal_options& options) {
  // Asked before the inputs are read, so an unusable PATCH ends the run without loading them.
  const std::string unusable =
      patch_path_refusal(options.patch, named(options.patch), options.force,
                         options.original, options.modified);
  if (!unusable.empty()) return failed(unusable);

  std::vector<unsigned char> original, modified, metadata;
  // Each row refers to one of the vectors above, so the loop fills original, modified and metadata
  // themselves.
  const struct {
    const char* what;
    const std::string& path;
    std::vector<unsigned char>& into;
  } inputs[] = {{"ORIGINAL", options.original, original},
                {"MODIFIED", options.modified, modified},
                {"the metadata", options.metadata, metadata}};
  for (const auto& input : inputs) {
    // Without --metadata its path is empty: the vector stays empty and is passed on as an empty
    // span.
    if (input.path.empty()) continue;
    std::string reason;
    if (!read_for_making(input.path, input.into, reason))
      return failed("can't read " + std::string(input.what) + " " +
                    named(input.path) + ": " + reason);
  }

  // Whatever is neither "ips" nor "bps", an empty string included, becomes UPS, so a misspelt
  // format must be caught before this call.
  const patch_format format = options.format == "ips"   ? patch_format::ips
                              : options.format == "bps" ? patch_format::bps
                                                        : patch_format::ups;
  const made_patch made =
      make_patch_from(format, span_of(original), span_of(modified),
                      span_of(metadata), named(options.original),
                      named(options.modified), named(options.metadata));
  if (!made.made) return failed("no patch made: " + made.refusal);
  // Two outcomes: a returned text means failure and status 1, while text in unconfirmed only
  // warns, and the run still ends with 0.
  std::string unconfirmed;
  const std::string unwritten =
      save_patch_file(options.patch, named(options.patch), options.force,
                      made.bytes, unconfirmed);
  if (!unwritten.empty()) return failed(unwritten);
  if (!unconfirmed.empty())
    std::fprintf(stderr,
                 "dovrel: the system could not confirm that %s is on the "
                 "disk (%s)\n",
                 named(options.patch).c_str(), unconfirmed.c_str());
  std::printf("Made %s: %s.\n%s", named(options.patch).c_str(),
              made.summary.c_str(), made.lines.c_str());
  return EXIT_MADE;
}
