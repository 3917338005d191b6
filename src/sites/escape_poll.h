// The Escape poll and its flag: how the distance build, the search and the drawing
// notice the user's Escape without ever waiting for a key.
#pragma once

// Set when a poll saw Escape: by the distance build, the search and the drawing.
extern int escape_pressed;

// 1 if a key was waiting and it was Escape, else 0 (any other key is taken and
// dropped, though + and - set the pace of a search first). Never waits.
int poll_escape();
