// The VGA vertical retrace, which paces frames and fade steps.
#pragma once

// Returns once input status register 1 reports the vertical retrace; a retrace already
// under way counts, so there is no wait for its end first.
void WaitForRetrace();
