// The LOG and STGTRACE settings of the debugger.
#pragma once

// SET LOG ON, NEW, OFF or FILE "name"; SHOW LOG.
void cmd_set_log();
void show_log();
// SET STGTRACE ON or OFF; SHOW STGTRACE.
void cmd_set_stgtrace();
void show_stgtrace();
