#include <cstdio>

int main() {
  std::puts("tdserver");
  return 0;
}
