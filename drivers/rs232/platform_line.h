// The serial line of the platform being built, behind one interface: the
// termios line, or the Win32 communications line.
#pragma once

#ifdef _WIN32
#include "serial_line_win32.h"
#else
#include "serial_line.h"
#endif
