// F1: every key of the table and of the dialogs in one window; any key closes it.
#pragma once

void helpWindow();
