// F5: the presentation of the current table shown by the machine's player, the editor
// coming back as it was; on a machine without a preview it does nothing.
#pragma once

void previewCommand();
