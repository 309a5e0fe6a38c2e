#include "player/retrace.h"

#include "player/machine.h"

void WaitForRetrace() {
  while ((inPort(PortInputStatus) & InputStatusRetrace) == 0) {
  }
}
