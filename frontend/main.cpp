#include <cstdio>

int main() {
  std::puts("Tandem Client  Version 10.1.1.33");
  return 0;
}
