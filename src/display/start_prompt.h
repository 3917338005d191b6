// The start prompt and the Escape poll.
#pragma once

// Set when a poll saw Escape: by the distance build, the search and the drawing.
extern int escape_pressed;

// 1 if a key was waiting and it was Escape, else 0 (any other key is taken and
// dropped). Never waits.
int poll_escape();
// Shows the start prompt and waits up to 20 seconds: 1 to start the search (a key
// other than Escape, or the timeout), 0 when Escape was pressed.
int wait_for_start();
