#include <gtest/gtest.h>
#include "devio/headless/headless.h"
#include "devio/screen.h"
using namespace devio;
TEST(Frame, Smoke) {
  Headless h;
  h.run([] { print_text("hi"); pause(1); });
  EXPECT_EQ(h.last().line(1), "hi");
}
