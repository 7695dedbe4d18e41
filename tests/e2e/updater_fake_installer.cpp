// A stand-in for the outer installer in the updater's end-to-end test: it
// records its arguments and its working folder in "installer-ran.txt" there,
// one a line (the folder first), and ends.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  char folder[PATH_MAX];
  if (!::getcwd(folder, sizeof folder)) return 1;
  std::string text = std::string(folder) + "\n";
  for (int i = 0; i < argc; ++i)
    text += std::string(argv[i]) + "\n";
  // Written whole before the name appears.
  FILE* f = std::fopen("installer-ran.tmp", "w");
  if (!f) return 1;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return std::rename("installer-ran.tmp", "installer-ran.txt") == 0 ? 0 : 1;
}
