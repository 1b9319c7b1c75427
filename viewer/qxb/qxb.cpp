// What makes QXB itself: the rereading line source, its welcome line, the
// open failure exit left armed, and its print prompts.
#include <memory>

#include "viewer/qxb/rereading.h"
#include "viewer/viewer.h"

namespace viewer {

const ViewerProgram qxb_program{
    .welcome = "  Welcome to QUILLOX (BIG) Version 2.0",
    .new_source = []() -> std::unique_ptr<LineSource> { return std::make_unique<Rereading>(); },
    .after_open_handler = nullptr,
    .entire_width_prompt = "Enter width : ",
    .screen_width_prompt = "Enter width : ",
    .screen_width_question = true,
};

void qxb() { view(qxb_program); }

}  // namespace viewer
