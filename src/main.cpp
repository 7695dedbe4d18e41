/*
 * Hands control to lumeko::main_fn and returns its result as exit code.
 */
#include "app_host.h"

int main() {
  return lumeko::main_fn();
}
