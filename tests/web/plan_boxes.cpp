// plan_boxes ROM PATCH: prints every box the plan holds for the two files,
// one a line, as the web page's tests compare the module's boxes with them:
//   kind  icon  buttons  default  text
// (tab-separated; the buttons' labels joined by "|"; the text with "\" and
// line breaks escaped as "\\" and "\n"). The boxes are the refusal or the
// already-applied box, or "This patch looks fine.", the header question,
// and the notices after the result for every answer to it.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command/plan.h"

namespace {

bool read_file(const char* path, byte_vector& bytes) {
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in),
               std::istreambuf_iterator<char>());
  return !in.bad();
}

void print(const question& q) {
  const button_row row = buttons_of(q.buttons);
  std::string buttons;
  for (int i = 0; i < row.count; ++i)
    buttons += std::string(i > 0 ? "|" : "") + answer_label(row.answers[i]);
  std::string text;
  for (const char c : q.text) {
    if (c == '\\')
      text += "\\\\";
    else if (c == '\n')
      text += "\\n";
    else
      text += c;
  }
  std::printf("%s\t%s\t%s\t%s\t%s\n", question_kind_name(q.kind),
              box_icon_name(q.icon), buttons.c_str(),
              answer_label(q.default_answer), text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: plan_boxes ROM PATCH\n");
    return 2;
  }
  byte_vector rom, patch;
  if (!read_file(argv[1], rom) || !read_file(argv[2], patch)) {
    std::fprintf(stderr, "plan_boxes: cannot read the files\n");
    return 1;
  }
  plan_input input;
  input.rom = span_of(rom);
  input.patch = span_of(patch);
  input.rom_name = argv[1];
  input.patch_name = argv[2];
  const patch_plan plan = plan_patch(input);
  if (plan.verdict != plan_verdict::ready) {
    print(plan.only_box);
    return 0;
  }
  print(plan.looks_fine);
  if (plan.header_question) print(*plan.header_question);
  std::vector<header_answer> answers{header_answer::not_asked};
  if (plan.header_question) answers = {header_answer::yes, header_answer::no};
  for (const header_answer answer : answers) {
    patch_plan copy = plan;
    const planned_result result = build_result(input, copy, answer);
    if (!result.built) print(result.failure);
    for (const question& notice : result.notices) print(notice);
  }
  return 0;
}
