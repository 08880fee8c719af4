// A stand-in for a game in the tests under Wine: it runs, named as the test copies it
// ("Foo.exe"), until it is ended.
#include <windows.h>

int main() {
    for (;;) {
        Sleep(INFINITE);
    }
}
