// The usage screen, shown when the program is started with no words.
#pragma once

// Sets the text mode anew (clearing the screen) and prints the usage text.
void show_usage();
