#pragma once

// Makes standard input and output carry bytes unchanged: Windows would otherwise turn "\n" into
// "\r\n" on output and stop reading input at a ^Z byte. Nothing to do elsewhere.
void UseBinaryStdio();
