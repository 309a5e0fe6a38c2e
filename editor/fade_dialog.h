// F2: how a built presentation begins and ends.
#pragma once

void fadeOptionsDialog();
