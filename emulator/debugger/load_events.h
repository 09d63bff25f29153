// Load events: a stop in the debugger when a module of a given name (or prefix, or any) is
// loaded, optionally with commands that run there. check_load_events is in startup.h.
#pragma once

// SET EVENT LOAD name [DO commands]; SHOW EVENT and DROP EVENT with their list of items.
void cmd_set_event();
void cmd_show_event();
void cmd_drop_event();
