// What makes QXS itself: the line table, its welcome line, the too-big
// exit armed for the counting pass, and its print prompts.
#include <memory>

#include "viewer/exits.h"
#include "viewer/qxs/line_table.h"
#include "viewer/viewer.h"

namespace viewer {

const ViewerProgram qxs_program{
    .welcome = "  Welcome to QUILLOX (SMALL) Version 2.0",
    .new_source = []() -> std::unique_ptr<LineSource> { return std::make_unique<LineTable>(); },
    .after_open_handler = too_big_exit,
    .entire_width_prompt = "Enter Width : ",
    .screen_width_prompt = "Enter width : ",
    .screen_width_question = false,
};

void qxs() { view(qxs_program); }

}  // namespace viewer
