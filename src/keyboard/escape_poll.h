// The Escape poll and its flag: how the distance build, the search and the drawing
// notice the user's Escape without ever waiting for a key.
#pragma once

// Set when a poll saw Escape: by the distance build, the search and the drawing.
extern int escape_pressed;

// 1 if a key was waiting and it was Escape, else 0 (any other key is taken and
// dropped once poll_key_hook has heard it). Never waits.
int poll_escape();
// Told of every key code a poll takes: the search's polls are where the pace's keys
// act. Set where the run starts (connect_run_hooks, run_sequence.h); nullptr: nobody.
extern void (*poll_key_hook)(int code);
