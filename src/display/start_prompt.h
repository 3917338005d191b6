// The start prompt: the wait for the key that starts the search.
#pragma once

// Shows the start prompt and waits up to 20 seconds: 1 to start the search (a key
// other than Escape, or the timeout), 0 when Escape was pressed.
int wait_for_start();
