/*
 * Hands the whole run to main_fn and returns its status.
 */
#include "app/host.h"

int main() {
  return lumeko::main_fn();
}
