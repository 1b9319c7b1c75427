// What makes QXS itself: the line table, its welcome line, the too-big
// exit armed for the counting pass, and its print prompts.
#include <memory>
#include <string>

#include "devio/files.h"
#include "devio/program.h"
#include "viewer/exits.h"
#include "viewer/qxs/line_table.h"
#include "viewer/state.h"
#include "viewer/viewer.h"

namespace viewer {

namespace {

// An error of the table or of memory while the table fills means the file
// is too big for it; the line on standard error says so in the user's
// words. Another one then (a line too long, a read error) is told with the
// line at fault; a later one (a print that fails) as the layer tells it.
void too_big(const ViewerState& s) {
  if (LineTable::filling()) {
    const std::string& name = s.file_name;
    devio::explain_failure(name + " has more than 20000 lines (or more than memory holds): view it with qxb",
                           {devio::err::subscript, devio::err::out_of_memory});
    devio::failure_context("reading " + name + ", line " + std::to_string(LineTable::line_at()));
  }
  too_big_exit();
}

}  // namespace

const ViewerProgram qxs_program{
    .welcome = "  Welcome to QUILLOX (SMALL) Version 2.0",
    .new_source = []() -> std::unique_ptr<LineSource> { return std::make_unique<LineTable>(); },
    .after_open_handler = too_big,
    .entire_width_prompt = "Enter Width : ",
    .screen_width_prompt = "Enter width : ",
    .screen_width_question = false,
};

void qxs() { view(qxs_program); }

}  // namespace viewer
