/* The least a program does: start, print a line, end. The start-up benchmark's yardstick. */
#include <stdio.h>

int main(void) {
    puts("hello");
    return 0;
}
