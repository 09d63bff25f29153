// SET, SHOW and DROP: the three commands that take an object and hand the rest of the line to the
// object's handler, by the table of objects of their row.
#pragma once

#include "emulator/debugger/command_table.h"

extern const command_table set_objects;
extern const command_table show_objects;
extern const command_table drop_objects;

// SET and DROP: one object.
int cmd_set_or_drop(const command_row &command);
// SHOW: a list of objects separated by commas.
int cmd_show(const command_row &command);
