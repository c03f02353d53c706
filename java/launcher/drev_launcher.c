/*
 * drev.exe: the Java host layer's program and its class path at once. The
 * build appends drev.jar to this launcher; a jar is a zip file, whose
 * directory is found from its end, so the Java runtime reads drev.exe as the
 * jar it is (the C door's class path names it: <Path>\bin\drev.exe).
 *
 * Run, it starts the host program com.kavro.drev.Main on the registered Java
 * runtime (the JavaHome of the CurrentVersion under HKLM\SOFTWARE\JavaSoft\
 * Java Runtime Environment), with itself as the class path and its directory,
 * where KvJniIsp.dll is, as the library path; its own arguments follow as
 * they were given. Its exit status is the program's.
 */
#include <windows.h>

#include <stdio.h>
#include <string.h>

#define KEY_JAVA "SOFTWARE\\JavaSoft\\Java Runtime Environment"
#define MAX_VALUE 1024

/* A text value under HKEY_LOCAL_MACHINE of at most MAX_VALUE bytes. */
static int machineValue(const char* key, const char* name, char* value) {
  HKEY handle = NULL;
  DWORD size = MAX_VALUE;
  DWORD type = REG_NONE;
  LSTATUS status;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS) return 0;
  status = RegQueryValueExA(handle, name, NULL, &type, (BYTE*)value, &size);
  RegCloseKey(handle);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) return 0;
  value[size < MAX_VALUE ? size : MAX_VALUE - 1] = '\0';
  return value[0] != '\0';
}

/* The arguments of this program's own command line, after its name. */
static const char* ownArguments(void) {
  const char* line = GetCommandLineA();
  if (*line == '"') {
    ++line;
    while (*line != '\0' && *line != '"') ++line;
    if (*line == '"') ++line;
  } else {
    while (*line != '\0' && *line != ' ' && *line != '\t') ++line;
  }
  while (*line == ' ' || *line == '\t') ++line;
  return line;
}

int main(void) {
  char version[MAX_VALUE];
  char key[sizeof KEY_JAVA + MAX_VALUE + 1];
  char home[MAX_VALUE];
  char self[MAX_PATH + 1];
  char dir[MAX_PATH + 3];
  char* slash;
  char* command;
  size_t length;
  DWORD n;
  DWORD status = 1;
  STARTUPINFOA startup;
  PROCESS_INFORMATION process;

  if (!machineValue(KEY_JAVA, "CurrentVersion", version)) {
    fputs("drev.exe: no Java runtime is registered (HKLM\\" KEY_JAVA ", CurrentVersion)\n", stderr);
    return 1;
  }
  snprintf(key, sizeof key, "%s\\%s", KEY_JAVA, version);
  if (!machineValue(key, "JavaHome", home)) {
    fprintf(stderr, "drev.exe: the Java runtime %s has no JavaHome (HKLM\\%s)\n", version, key);
    return 1;
  }
  n = GetModuleFileNameA(NULL, self, sizeof self);
  if (n == 0 || n >= sizeof self) {
    fputs("drev.exe: cannot tell where it is\n", stderr);
    return 1;
  }
  strcpy(dir, self);
  slash = strrchr(dir, '\\');
  if (slash != NULL) slash[1] = '\0';
  /* A closing quote must not follow a backslash, which would escape it. */
  strcat(dir, ".");

  length = strlen(home) + strlen(dir) + strlen(self) + strlen(ownArguments()) + 128;
  command = (char*)HeapAlloc(GetProcessHeap(), 0, length);
  if (command == NULL) return 1;
  snprintf(command, length, "\"%s\\bin\\java.exe\" \"-Djava.library.path=%s\" -cp \"%s\" com.kavro.drev.Main %s", home,
           dir, self, ownArguments());

  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
    fprintf(stderr, "drev.exe: cannot start %s\\bin\\java.exe (error %lu)\n", home, GetLastError());
    HeapFree(GetProcessHeap(), 0, command);
    return 1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  HeapFree(GetProcessHeap(), 0, command);
  return (int)status;
}
