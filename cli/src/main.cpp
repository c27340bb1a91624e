#include <cstdio>

int main() {
  std::puts("jorvanteli " JV_VERSION);
  return 0;
}
