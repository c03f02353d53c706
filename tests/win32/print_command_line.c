/* Stands in for java.exe in the launcher's test: prints the command line it
 * was given, exactly. */
#include <windows.h>

#include <stdio.h>

int main(void) {
  puts(GetCommandLineA());
  return 3;
}
