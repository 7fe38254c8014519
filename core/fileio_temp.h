// The temporaries of the file layer's "w" opens (see fileio.h): ".name.XXXXXX"
// beside the target, renamed over it at sfclose. A program killed before the
// rename leaves its temporary behind.
#pragma once

// Removes those left in a folder (an absolute path); answers how many went.
// Only one instance of the game runs, so no other program is writing them.
int remove_stale_temporaries(const char* folder);
