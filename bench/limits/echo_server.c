/* The limit that the door's echo is set beside: a plain C program that
   sends back each byte read from its standard input on its standard
   output, one at a time. */
#include <unistd.h>

int main(void) {
  char c;
  while (read(0, &c, 1) == 1) {
    if (write(1, &c, 1) != 1) return 1;
  }
  return 0;
}
