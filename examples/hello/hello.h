// HELLO: a first program on devio.
#pragma once

void hello();
