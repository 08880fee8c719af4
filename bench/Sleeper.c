#include <unistd.h>

// Waits for the signal that ends it, using no CPU meanwhile.
int main(void) {
    for (;;) {
        pause();
    }
}
