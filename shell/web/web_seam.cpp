// The web page's module: the plan over the bytes the page hands it, each of
// its boxes handed back as a question value for the page to render, and the
// patched image the page offers for download. Nothing here reads or writes
// a file: the page holds the files, and the original on the user's disk is
// never changed, so the backup question is never asked (its answer is No).
#include <emscripten.h>

#include <cstdint>
#include <string>
#include <vector>

#include "command/dropped_files.h"
#include "command/make_patch.h"
#include "command/messages.h"
#include "command/plan.h"
#include "command/zip_patch.h"
#include "engine/byte_block.h"
#include "engine/limits.h"
#include "engine/patch_format.h"
#include "engine/zip_archive.h"
#include "shell/web/page_json.h"
#include "shell/web/page_texts.h"

// How far a patch being made is, for the page's bar.
EM_JS(void, tell_progress, (int percent), {
  if (Module.onMakeProgress) Module.onMakeProgress(percent);
});

namespace {

// What the page has of a chosen file.
enum class chosen : int {
  none = 0,        // nothing chosen
  given = 1,       // its bytes are in the module's buffer
  unreadable = 2,  // the browser could no longer read it
  no_memory = 3,   // the module had no room for its bytes
};

enum class step { none, planned, looks_fine, header, notices, ending };

// One run, from the press of "Patch the ROM" to the download offered; its
// buffers are freed when the page has taken the result.
struct web_run {
  byte_vector rom, patch;
  std::string rom_name, patch_name;
  plan_input input;
  patch_plan plan;
  planned_result result;
  step at = step::none;
  question shown;  // the box the page shows now
  size_t next_notice = 0;
  // How it ends once the box shown is answered.
  const char* outcome = "not_patched";
  bool keeps_choices = false;
  // The page showed the plan itself and the press of "Patch the ROM" said
  // OK to it: the boxes it showed are not asked again, and the notices
  // after the result go on the page too.
  bool on_the_page = false;
  // A zip chosen as the patch: the line that says which entry was taken,
  // or the entries the player chooses from and the question before them.
  std::string patch_line;
  // A zip chosen as the ROM: the line that says which entry is the ROM.
  std::string rom_line;
  std::string choice_question;
  std::vector<std::string> choices;
};

web_run run;
byte_vector head;  // the start of a dropped file, to tell whether it is a ROM
byte_vector described;  // a ROM just chosen, for its status line
std::vector<dropped_file> drop_being_sorted;
std::string reply;  // the last text handed to the page
// "Make a patch": the clean ROM, the hack, and the patch made of them.
byte_vector original, hack, made_bytes;

const char* hand_over(std::string text) {
  reply = std::move(text);
  return reply.c_str();
}

// Shows q; once it is answered the run ends as outcome says.
const char* show_then_end(question q, const char* outcome, bool keeps) {
  run.at = step::ending;
  run.outcome = outcome;
  run.keeps_choices = keeps;
  run.shown = std::move(q);
  return hand_over(box_json(run.shown));
}

const char* show(question q, step at) {
  run.at = at;
  run.shown = std::move(q);
  return hand_over(box_json(run.shown));
}

// The end of the run, with the patched image when there is one. A run that
// never read the files, or was cancelled, keeps the choices for another.
const char* end_run() {
  run.at = step::none;
  const bool patched = std::string(run.outcome) == "patched";
  run_end_texts end;
  end.outcome = run.outcome;
  end.status = outcome_line(run.outcome, run.rom_name, run.result.data_crc32);
  end.keeps_choices = run.keeps_choices;
  if (patched) {
    end.result_name = patched_rom_name(run.rom_name, run.patch_name);
    end.save_label = save_label(end.result_name);
    if (run.on_the_page)
      for (const question& notice : run.result.notices)
        end.notes.push_back(notice.text);
  }
  return hand_over(end_json(end, patched ? run.result.image.data() : nullptr,
                            patched ? run.result.image.size() : 0));
}

const char* cancelled() {
  return show_then_end(question_of(MSG_HEADER_CANCELLED), "cancelled", true);
}

// The image for the header answer, then its notices.
const char* build(header_answer answer) {
  run.result = build_result(run.input, run.plan, answer);
  if (!run.result.built)
    return show_then_end(run.result.failure, "not_patched", false);
  run.next_notice = 0;
  run.outcome = "patched";
  run.keeps_choices = false;
  if (run.on_the_page) return end_run();
  run.at = step::notices;
  run.shown = run.result.notices[run.next_notice++];
  return hand_over(box_json(run.shown));
}

byte_vector* buffer_for(int which) {
  switch (which) {
    case 0: return &run.rom;
    case 1: return &run.patch;
    case 2: return &head;
    case 4: return &original;
    case 5: return &hack;
    default: return &described;
  }
}

// The box a run shows before any plan: a choice missing, the same file
// twice, a file the browser could not read or that is too large. Null when
// the two files can be planned.
const question* refusal_before_plan(chosen rom, chosen patch, bool same_file,
                                    bool& keeps_choices) {
  static question refusal;
  keeps_choices = true;
  if (rom == chosen::none)
    refusal = question_of(MSG_NO_ROM);
  else if (patch == chosen::none)
    refusal = question_of(MSG_NO_PATCH);
  else if (same_file)
    refusal = question_of(MSG_SAME_FILE);
  else {
    keeps_choices = false;
    // The patch is read first, as on a disk.
    if (patch == chosen::unreadable)
      refusal = question_of(MSG_PATCH_MISSING);
    else if (patch == chosen::no_memory || rom == chosen::no_memory)
      refusal = question_of(MSG_NO_MEMORY);
    else if (run.patch.size() > PATCH_SIZE_LIMIT)
      refusal = question_of(MSG_PATCH_TOO_LARGE);
    else if (rom == chosen::unreadable)
      refusal = question_of(MSG_ROM_MISSING);
    else if (run.rom.size() > ROM_SIZE_LIMIT)
      refusal = question_of(MSG_ROM_TOO_LARGE);
    else
      return nullptr;
  }
  return &refusal;
}

// The one entry of a zip named as a ROM (.smc, .sfc, .swc, .fig); false
// with why set when there is none, or more than one.
bool rom_entry_of(const byte_vector& archive, zip_entry& entry,
                  std::string& why) {
  std::vector<zip_entry> entries;
  const zip_result listed =
      read_zip_directory(archive.data(), archive.size(), entries);
  if (listed != zip_result::ok) {
    why = zip_refusal_text(listed);
    return false;
  }
  int roms = 0;
  for (const zip_entry& candidate : entries)
    if (!candidate.is_folder && is_rom_name(candidate.name)) {
      entry = candidate;
      ++roms;
    }
  if (roms == 1) return true;
  why = roms == 0 ? zip_without_rom_text() : zip_with_roms_text();
  return false;
}

// A zip chosen as the ROM: the page patches a copy and writes nothing in
// place, so it takes the ROM out of the archive. The refusal when it
// can't.
const question* take_rom_from_zip() {
  static question refusal;
  if (sniff_file_kind(run.rom.data(), run.rom.size()) != file_kind::zip_archive)
    return nullptr;
  zip_entry entry;
  std::string why;
  if (rom_entry_of(run.rom, entry, why)) {
    byte_vector rom;
    const zip_result read = read_zip_entry(run.rom.data(), run.rom.size(),
                                           entry, rom, ROM_SIZE_LIMIT);
    if (read == zip_result::ok) {
      run.rom_line = rom_in_zip_line(file_name_of(entry.name), run.rom_name);
      run.rom_name = file_name_of(entry.name);
      run.rom = std::move(rom);
      return nullptr;
    }
    why = zip_refusal_text(read);
  }
  refusal = message_of(why, box_icon::error);
  return &refusal;
}

// A zip archive chosen as the patch, as a hack is downloaded: the patch
// becomes the entry named, the one that fits the ROM, or none yet when the
// player must choose (run.choices). The refusal when the archive gives none.
const question* take_zip_entry(const char* requested) {
  static question refusal;
  if (sniff_file_kind(run.patch.data(), run.patch.size()) !=
      file_kind::zip_archive)
    return nullptr;
  zip_patch_pick pick =
      pick_zip_patch(run.patch.data(), run.patch.size(), run.patch_name,
                     run.rom.data(), run.rom.size(), requested);
  switch (pick.outcome) {
    case zip_patch_outcome::taken:
      run.patch = std::move(pick.patch);
      run.patch_line = pick.status;
      return nullptr;
    case zip_patch_outcome::choose:
      run.choice_question = pick.question;
      run.choices = pick.choices;
      return nullptr;
    case zip_patch_outcome::refused: break;
  }
  refusal = message_of(pick.refusal, box_icon::error);
  return &refusal;
}

// A new run on the files the page holds; its plan when they can be planned.
const question* begin_run(const char* rom_name, int rom_state,
                          const char* patch_name, int patch_state,
                          int same_file, const char* requested_entry,
                          bool& keeps_choices) {
  run.rom_name = rom_name;
  run.patch_name = patch_name;
  run.plan = patch_plan();
  run.result = planned_result();
  run.on_the_page = false;
  run.at = step::none;
  run.patch_line.clear();
  run.rom_line.clear();
  run.choice_question.clear();
  run.choices.clear();
  const question* refusal = refusal_before_plan(
      static_cast<chosen>(rom_state), static_cast<chosen>(patch_state),
      same_file != 0, keeps_choices);
  if (refusal) return refusal;
  if (const question* zip_refusal = take_rom_from_zip()) return zip_refusal;
  if (const question* zip_refusal = take_zip_entry(requested_entry))
    return zip_refusal;
  if (!run.choices.empty()) return nullptr;  // the player chooses first
  run.input = plan_input{};
  run.input.rom = span_of(run.rom);
  run.input.patch = span_of(run.patch);
  run.input.rom_name = run.rom_name;
  run.input.patch_name = patch_name;
  run.plan = plan_patch(run.input);
  run.at = step::planned;
  return nullptr;
}

// The planned run's first box: its refusal, or "This patch looks fine.".
const char* first_box() {
  switch (run.plan.verdict) {
    case plan_verdict::refused:
      return show_then_end(run.plan.only_box, "not_patched", false);
    case plan_verdict::already_applied:
      return show_then_end(run.plan.only_box, "already_patched", false);
    case plan_verdict::ready: break;
  }
  return show(run.plan.looks_fine, step::looks_fine);
}

}  // namespace

extern "C" {

// Room for size bytes of the ROM (0), the patch (1), a dropped file's start
// (2), a ROM to describe (3), or the clean ROM (4) and the hack (5) of a
// patch to make, for the page to fill; null when there is no memory for it.
EMSCRIPTEN_KEEPALIVE unsigned char* dovrel_buffer(int which, double size) {
  byte_vector& bytes = *buffer_for(which);
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::exception&) {  // bad_alloc, length_error
    byte_vector().swap(bytes);
    return nullptr;
  }
  return bytes.data();
}

// Starts "Patch the ROM" on the files the page holds (each a chosen value,
// the same file chosen for both told by same_file) and returns the first
// box, or the run's end. Every box of the run is a dialog on the page.
EMSCRIPTEN_KEEPALIVE const char* dovrel_start(const char* rom_name,
                                              int rom_state,
                                              const char* patch_name,
                                              int patch_state, int same_file,
                                              const char* entry) {
  bool keeps = false;
  if (const question* refusal = begin_run(rom_name, rom_state, patch_name,
                                          patch_state, same_file, entry, keeps))
    return show_then_end(*refusal, "not_patched", keeps);
  if (!run.choices.empty())  // a zip of several patches, none chosen
    return show_then_end(message_of(run.choice_question), "not_patched", true);
  return first_box();
}

// Plans the files the page holds, as dovrel_start takes them, for the page
// to show before "Patch the ROM" is pressed: {"plan": null} when there is
// nothing to plan (the press then says why), else what the ROM is, what the
// patch will do, "This patch looks fine." and the header question, and the
// name the result will have.
EMSCRIPTEN_KEEPALIVE const char* dovrel_plan_files(
    const char* rom_name, int rom_state, const char* patch_name,
    int patch_state, int same_file, const char* entry) {
  bool keeps = false;
  if (begin_run(rom_name, rom_state, patch_name, patch_state, same_file, entry,
                keeps))
    return hand_over(no_plan_json());
  if (!run.choices.empty())
    return hand_over(choice_json(run.choice_question, run.choices));
  return hand_over(plan_json(run.plan,
                             patched_rom_name(run.rom_name, patch_name),
                             run.patch_line, run.rom_line));
}

// "Patch the ROM" on the plan the page shows: its OK given by the press,
// header_label the answer chosen on the page for the header question ("" for
// none: the question is then a dialog). Returns the first box to show (a
// refusal, the header question), or the run's end with the notices after
// the result.
EMSCRIPTEN_KEEPALIVE const char* dovrel_run_planned(const char* header_label) {
  if (!run.choices.empty())
    return show_then_end(message_of(run.choice_question), "not_patched", true);
  if (run.at != step::planned) return end_run();
  run.on_the_page = true;
  if (run.plan.verdict != plan_verdict::ready) return first_box();
  if (!run.plan.header_question) return build(header_answer::not_asked);
  const question& asked = *run.plan.header_question;
  if (*header_label == '\0') return show(asked, step::header);
  const box_answer answer = answer_named(asked, header_label);
  if (answer == box_answer::cancel) return cancelled();
  return build(answer == box_answer::yes ? header_answer::yes
                                         : header_answer::no);
}

// The answer to the box shown (the label of the button pressed) and the
// next box, or the run's end.
EMSCRIPTEN_KEEPALIVE const char* dovrel_answer(const char* label) {
  const box_answer answer = answer_named(run.shown, label);
  switch (run.at) {
    case step::looks_fine:
      if (answer == box_answer::cancel) return cancelled();
      if (run.plan.header_question)
        return show(*run.plan.header_question, step::header);
      return build(header_answer::not_asked);
    case step::header:
      if (answer == box_answer::cancel) return cancelled();
      return build(answer == box_answer::yes ? header_answer::yes
                                             : header_answer::no);
    case step::notices:
      if (run.next_notice < run.result.notices.size()) {
        run.shown = run.result.notices[run.next_notice++];
        return hand_over(box_json(run.shown));
      }
      return end_run();
    case step::ending: return end_run();
    case step::planned:
    case step::none: break;
  }
  return end_run();
}

// Frees the run's buffers once the page has copied the patched image.
EMSCRIPTEN_KEEPALIVE void dovrel_finish() {
  run = web_run();
  byte_vector().swap(head);
}

// What the ROM in its buffer is, for its status line ("clean, no header",
// "CRC32 1A2B3C4D", "not a ROM"); the buffer is freed.
EMSCRIPTEN_KEEPALIVE const char* dovrel_describe_rom() {
  zip_entry entry;
  std::string why;
  if (sniff_file_kind(described.data(), described.size()) ==
          file_kind::zip_archive &&
      rom_entry_of(described, entry, why)) {
    byte_vector rom;
    if (read_zip_entry(described.data(), described.size(), entry, rom,
                       ROM_SIZE_LIMIT) == zip_result::ok)
      described = std::move(rom);
  }
  const rom_facts facts = examine_rom(span_of(described));
  byte_vector().swap(described);
  return hand_over(facts.status);
}

// A drop is sorted by the window's rule: the page adds each dropped item by
// its name, with its length and its first bytes in the start buffer
// (head_size of them, 0 when the browser could not read it), then asks
// which is the ROM, which the patch and which are left out. A path here is
// "<position>/<name>", so the answer names positions.
EMSCRIPTEN_KEEPALIVE void dovrel_drop_add(const char* name, int is_folder,
                                          double length, double head_size) {
  dropped_file item{std::to_string(drop_being_sorted.size()) + "/" + name,
                    is_folder != 0};
  if (!item.is_folder && head_size > 0)
    item.rom_check = rom_plausibility_of(
        static_cast<uint64_t>(length),
        {head.data(), std::min(head.size(), static_cast<size_t>(head_size))});
  drop_being_sorted.push_back(item);
}

// The positions of the ROM and the patch (-1 for none), then of each item
// left out, separated by spaces. Starts the next drop afresh.
EMSCRIPTEN_KEEPALIVE const char* dovrel_drop_sort() {
  const dropped_choice choice = sort_dropped_files(drop_being_sorted);
  drop_being_sorted.clear();
  byte_vector().swap(head);
  auto position = [](const std::string& path) {
    return path.empty() ? std::string("-1") : path.substr(0, path.find('/'));
  };
  std::string sorted = position(choice.rom) + " " + position(choice.patch);
  for (const std::string& path : choice.left_out)
    sorted += " " + position(path);
  return hand_over(sorted);
}

// "Make a patch" of the clean ROM and the hack in their buffers (each a
// chosen value), in format 0 (IPS), 1 (BPS) or 2 (UPS). A BPS patch's
// progress goes to the module's onMakeProgress(percent) as it is made. The
// patch stays in the module until dovrel_made_finish.
EMSCRIPTEN_KEEPALIVE const char* dovrel_make_patch(int format,
                                                   const char* original_name,
                                                   int original_state,
                                                   const char* hack_name,
                                                   int hack_state) {
  made_patch_texts texts;
  byte_vector().swap(made_bytes);
  const chosen states[] = {static_cast<chosen>(original_state),
                           static_cast<chosen>(hack_state)};
  if (states[0] == chosen::none) {
    texts.refusal = MAKE_NO_ORIGINAL;
  } else if (states[1] == chosen::none) {
    texts.refusal = MAKE_NO_HACK;
  } else if (states[0] == chosen::unreadable ||
             states[1] == chosen::unreadable) {
    texts.refusal = question_of(MSG_ROM_MISSING).text;
  } else if (states[0] == chosen::no_memory || states[1] == chosen::no_memory) {
    texts.refusal = MAKE_NO_MEMORY;
  } else {
    static const patch_format formats[] = {patch_format::ips, patch_format::bps,
                                           patch_format::ups};
    static const char* const extensions[] = {".ips", ".bps", ".ups"};
    const int at = format >= 0 && format < 3 ? format : 1;
    bps_progress progress;
    progress.report = [](void*, int percent) { tell_progress(percent); };
    made_patch made =
        make_patch_from(formats[at], span_of(original), span_of(hack), {},
                        original_name, hack_name, "", progress);
    texts.made = made.made;
    texts.refusal = made.refusal;
    texts.summary = made.summary;
    texts.lines = made.lines;
    if (made.made) {
      texts.result_name = made_patch_name(hack_name, extensions[at]);
      texts.save_label = save_label(texts.result_name);
      made_bytes = std::move(made.bytes);
    }
  }
  byte_vector().swap(original);
  byte_vector().swap(hack);
  return hand_over(made_json(texts, made_bytes.data(), made_bytes.size()));
}

// Frees the made patch once the page has copied it.
EMSCRIPTEN_KEEPALIVE void dovrel_made_finish() {
  byte_vector().swap(made_bytes);
}

// The page's own words (its status lines, its help) and how much of a file
// it hands over: one byte past each limit, so that a file too large for its
// role is still refused as too large, without a video chosen by mistake
// filling the browser's memory.
EMSCRIPTEN_KEEPALIVE const char* dovrel_page() {
  return hand_over(
      page_json(ROM_SIZE_LIMIT + 1, PATCH_SIZE_LIMIT + 1, ROM_HEAD_NEEDED));
}

}  // extern "C"
