// MARVEN: a keyword cipher for text messages.
#pragma once

namespace marven {

// One run of the program, from its banner to its farewell. Each restart
// calls it again with fresh state.
void program();

}  // namespace marven
