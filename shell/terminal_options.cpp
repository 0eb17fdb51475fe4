// The terminal front end's arguments.
#include <string>
#include <vector>

#include "shell/terminal_front_end.h"

// Printed to standard output by --help and, after the error line, to standard error on a usage
// error. It goes out through "%s" or fputs, so a percent sign in it would need no doubling. A
// change to the options, the exit statuses or the defaults has to be repeated here by hand, as
// nothing derives this text from the parser.
const char* const TERMINAL_USAGE =
    "usage: dovrel [--backup | --no-backup]\n"
    "              [--add-header | --remove-header | --no-header]\n"
    "              [--entry NAME] ROM PATCH\n"
    "       dovrel --info [--entry NAME] ROM [PATCH]\n"
    "       dovrel --create [--format ips|bps|ups] [--force] [--metadata "
    "FILE]\n"
    "              ORIGINAL MODIFIED PATCH\n"
    "       dovrel -h | --help | --version\n"
    "Applies the IPS, BPS or UPS patch PATCH to the ROM image ROM: checks the\n"
    "whole patch (a BPS or UPS patch against the ROM's CRC32 too), builds the\n"
    "patched ROM in memory (an IPS patch grows it to 4 or 6 MiB when it needs\n"
    "to) and puts it in the ROM's place in one step. PATCH may be the zip\n"
    "archive a hack was downloaded as: its one patch is taken, or of several\n"
    "the one that fits the ROM, else you choose from a numbered list.\n"
    "  --backup         copy the ROM to ROM.bak first, without asking\n"
    "  --no-backup      make no backup, without asking\n"
    "  --add-header     a ROM without its copier header (exactly 3, 4 or 6\n"
    "                   MiB) gets a blank 512-byte header, then the patch\n"
    "  --remove-header  a ROM with a copier header, given a patch made for\n"
    "                   ROMs without one, loses its header, then is patched\n"
    "  --no-header      either ROM is patched as it is\n"
    "  --entry NAME     take the file NAME inside the zip archive PATCH (its\n"
    "                   name in the archive, or the last part of it)\n"
    "  --info           print what ROM and PATCH are (length, header, CRC32,\n"
    "                   the patch's records, the question and growth a run\n"
    "                   would have, whether it matches), change nothing\n"
    "  --create         make the patch that turns ORIGINAL into MODIFIED, in\n"
    "                   the format PATCH's name ends in (.ips, .bps, .ups)\n"
    "                   or --format gives; a 512-byte copier header on\n"
    "                   either file is left out of a BPS or UPS patch\n"
    "  --force          replace PATCH if it exists (else it never is)\n"
    "  --metadata FILE  put FILE's bytes into the BPS patch as its metadata\n"
    "  -h, --help       print this and exit\n"
    "  --version        print the version and exit\n"
    "Each option answers only its own question, without asking; the rest are\n"
    "asked on the terminal the answers are typed on, never on standard\n"
    "output. Enter takes the answer in capitals ([Y/n/c], [y/n/C]). With no\n"
    "terminal to ask on, the backup question is answered no and a header\n"
    "question cancelled.\n"
    "Exit status: 0 patched or already patched, 1 not patched, 2 usage error;\n"
    "with --info 0, or 1 when a file can't be read; with --create 0 made, 1\n"
    "not made.\n";

// The literals join at compile time, so DOVREL_VERSION has to be a string literal macro, not a
// number or a variable.
const char* const TERMINAL_VERSION = "dovrel " DOVREL_VERSION "\n";

// Each pair holds the spelling for yes, the spelling for no, and the field of terminal_options
// that keeps the answer. The parser writes through that pointer and the question code reads
// through it, so both agree on the field. A new pair must also join the three loops below and
// option_for in the terminal seam.
const answer_option BACKUP_OPTION = {"--backup", "--no-backup",
                                     &terminal_options::backup};
const answer_option ADD_HEADER_OPTION = {"--add-header", "--no-header",
                                         &terminal_options::add_header};
// Shares its No with ADD_HEADER_OPTION: one --no-header sets both fields.
const answer_option REMOVE_HEADER_OPTION = {"--remove-header", "--no-header",
                                            &terminal_options::remove_header};

namespace {

// The format a patch's name ends in, or "" when none.
std::string format_of_name(const std::string& name) {
  // The last dot counts: "hack.v1.BPS" gives "bps". For "out.d/hack" the ending is "d/hack", which
  // is no format, so the result is "".
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  std::string ending = name.substr(dot + 1);
  for (char& c : ending)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ending == "ips" || ending == "bps" || ending == "ups" ? ending : "";
}

// The checks of --create's arguments once all are read.
std::string check_create(const std::vector<std::string>& files,
                         terminal_options& options) {
  // Anything but answer::ask means the option was typed, a No as much as a Yes. This is checked
  // before the file count, so the user hears of the wrong option first.
  for (const answer_option* option :
       {&BACKUP_OPTION, &ADD_HEADER_OPTION, &REMOVE_HEADER_OPTION})
    if (options.*option->field != answer::ask)
      return "--create changes no ROM, so it takes no answers";
  if (options.info) return "choose one of --info and --create";
  if (files.size() != 3)
    return "--create expects ORIGINAL, MODIFIED and PATCH, got " +
           std::to_string(files.size()) + " file argument" +
           (files.size() == 1 ? "" : "s");
  options.original = files[0];
  options.modified = files[1];
  options.patch = files[2];
  // A given --format wins over the name: "hack.bps" with --format ups makes a UPS patch. The name
  // is consulted only when the option is absent.
  if (options.format.empty()) options.format = format_of_name(options.patch);
  if (options.format.empty())
    return "name the patch .ips, .bps or .ups, or give --format";
  // Has to follow the lines that settle the format, as "bps" may come from the name alone. With
  // --metadata and a patch named "hack.ips" the format is "ips" and the run is refused.
  if (!options.metadata.empty() && options.format != "bps")
    return "--metadata goes into BPS patches only";
  return "";
}

}  // namespace

// Returns "" on success, else a message without program name or newline, which main adds. A first
// pass over the arguments sets flags and collects file names; the checks after it pick the mode
// and assign the names by position. Options are stored as they are read, so after an error the
// struct is partly filled. It must come in with its answers at answer::ask, since any other value
// counts as an option already given.
std::string parse_terminal_options(const std::vector<std::string>& args,
                                   terminal_options& options) {
  std::vector<std::string> files;
  bool options_done = false;
  // These outlive the loop: they catch a repeated option, and later an option used in the wrong
  // mode.
  bool given_format = false, given_metadata = false, given_entry = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The length test comes first, so arg[0] is not reached for an empty argument. A lone "-" is a
    // file name too, and after "--" so is "-hack.ips".
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
      continue;
    }
    // --format, --metadata and --entry take the next argument as their
    // value, or the text after "=".
    bool has_value = false;
    std::string value;
    for (const char* name : {"--format", "--metadata", "--entry"}) {
      const std::string with_equals = std::string(name) + "=";
      if (arg == name) {
        // The next argument is taken whatever it looks like: "--entry --info" asks for an entry
        // named "--info". Advancing i keeps the value from being read again as an argument.
        if (i + 1 == args.size()) return std::string(name) + " needs a value";
        value = args[++i];
        has_value = true;
      } else if (arg.compare(0, with_equals.size(), with_equals) == 0) {
        value = arg.substr(with_equals.size());
        has_value = true;
      }
      // This name did not match, so the next one is tried. An argument such as "--formats" matches
      // none and ends as an unknown option.
      if (!has_value) continue;
      // The letter after the dashes tells the three names apart, with metadata as the remaining
      // case. A fourth name would need its own test here and in both choices below.
      const bool format = name[2] == 'f', entry = name[2] == 'e';
      bool& given = format  ? given_format
                    : entry ? given_entry
                            : given_metadata;
      if (given) return std::string(name) + " given twice";
      given = true;
      // Formats are compared exactly, so "IPS" is unknown here although a patch's name may end in
      // ".IPS".
      if (format && value != "ips" && value != "bps" && value != "ups")
        return "unknown format: " + escaped_name(value) + " (ips, bps or ups)";
      // An empty value is refused because an empty field means "not given" in later checks, such
      // as the one that falls back to the name's ending.
      if (value.empty()) return std::string(name) + " needs a value";
      (format  ? options.format
       : entry ? options.entry
               : options.metadata) = value;
      break;
    }
    if (has_value) continue;
    if (arg == "--create") {
      options.create = true;
      continue;
    }
    if (arg == "--force") {
      options.force = true;
      continue;
    }
    // Only the first "--" is swallowed; a second one is taken as a file name.
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "--version") {
      options.version = true;
      continue;
    }
    if (arg == "--info") {
      options.info = true;
      continue;
    }
    // --no-header is the No of both header questions, so every option the
    // argument names takes it.
    bool known = false;
    // The loop doesn't stop at a match, since --no-header has to reach both header pairs.
    for (const answer_option* option :
         {&BACKUP_OPTION, &ADD_HEADER_OPTION, &REMOVE_HEADER_OPTION}) {
      if (arg != option->yes && arg != option->no) continue;
      answer& given = options.*option->field;
      // Repeating an option is refused like contradicting it: "--backup --backup" gets this
      // message too. "--add-header --remove-header" passes, as the two set different fields.
      if (given != answer::ask)
        return std::string("choose one of ") + option->yes + " and " +
               option->no;
      given = arg == option->yes ? answer::yes : answer::no;
      known = true;
    }
    // Returned at once, so an unknown option is an error even beside --help.
    if (!known) return "unknown option: " + escaped_name(arg);
  }
  // Comes before the file counts, so that "dovrel --help" needs no files.
  if (options.help || options.version) return "";
  if (options.create && given_entry)
    return "--entry names a file in a zip given as the patch, not --create's";
  if (options.create) return check_create(files, options);
  // Reached only without --create. The given flags are tested rather than the values.
  if (options.force || given_format || given_metadata)
    return "--format, --force and --metadata go with --create";
  if (options.info) {
    for (const answer_option* option :
         {&BACKUP_OPTION, &ADD_HEADER_OPTION, &REMOVE_HEADER_OPTION})
      if (options.*option->field != answer::ask)
        return "--info changes nothing, so it takes no answers";
    // The count here is 0 or at least 3, so the plural is right without the test the other
    // messages make.
    if (files.empty() || files.size() > 2)
      return "--info expects a ROM and perhaps a patch, got " +
             std::to_string(files.size()) + " file arguments";
    for (const std::string& file : files)
      if (file.empty()) return "a file name is empty";
    options.rom = files[0];
    // With one file the patch field is left untouched, which is how --info runs on a ROM alone.
    if (files.size() == 2) options.patch = files[1];
    return "";
  }
  if (files.size() != 2)
    return "expected a ROM and a patch, got " + std::to_string(files.size()) +
           " file argument" + (files.size() == 1 ? "" : "s");
  // An empty name names no file: a slip of the command line, not a choice.
  for (const std::string& file : files)
    if (file.empty()) return "a file name is empty";
  options.rom = files[0];
  options.patch = files[1];
  return "";
}
