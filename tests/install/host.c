/* A minimal C host of the installed library. */
#include <kvjniisp.h>
#include <stdio.h>

int main(void) {
  printf("%s\n", ispGetErrorMssgFromIdx(26));
  ispExit();
  return ispGetLastError();
}
