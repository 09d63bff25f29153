// System initialisation from the SWA file: the nucleus, its start-up requests, the link pack
// area, the DD control blocks and the PARM area of the step's program.
#pragma once

// Called once by main with the SWA file's path and the step's group name ("STEP%.3u").
// Every failure ends the emulator through fatal_error.
void init_system(const char *swa_path, const char *step_group);
