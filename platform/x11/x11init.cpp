// Start of the display back end.
#include "platform/x11/x11.h"

void X11_Init() {
  // Minimal until the toolkit start exists: there is no display to open yet,
  // and with the screen "OFF" there never is one.
}
