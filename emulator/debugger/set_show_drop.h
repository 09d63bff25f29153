// SET, SHOW and DROP: the three commands that take a sub-keyword and hand the rest of the line to
// the command it names.
#pragma once

void cmd_set();
void cmd_show();
void cmd_drop();
