// Colours, a typed answer, a key loop, a tone, and an error trap that tells
// what failed and ends the program.
#include "hello.h"

#include <string>

#include "devio/layer.h"

void hello() {
  using namespace devio;
  set_colours(14, 1);  // yellow on blue
  clear_screen();
  print_text("HELLO on devio " DEVIO_VERSION);
  end_line();
  const std::string name = input_text("Your name", true);
  print_text("Hello, " + name + "! T: a tone, F: your file, Q: quit");
  end_line();
  on_error([&] {
    print_text("No file " + name + ".txt");
    end_line();
    end_program();
  });
  for (;;) {
    const std::string k = upper_case(read_key());
    if (k == "T") tone(440, 9);
    if (k == "F") {
      open_input(name + ".txt", 1);  // a missing file: the handler above
      print_text(read_line(1));
      end_line();
      close_all();
    }
    if (k == "Q") end_program();
  }
}
