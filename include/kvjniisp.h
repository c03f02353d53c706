/*
 * KvJniIsp: the C interface of the in-system programmer engine.
 *
 * Functions return 1 for success and 0 for failure unless stated otherwise;
 * the reason of a failure is the code in the error register, read with
 * ispGetLastError and ispGetLastErrorMssg. Address arguments are offsets into
 * the current memory buffer, not absolute addresses. Texts are zero-terminated
 * 8-bit strings. Calls are made one at a time (a second thread may only read
 * the progress).
 *
 * ispInit starts a Java virtual machine in the calling process, because the
 * device descriptions and command tables live in the Java host layer.
 */
#ifndef KVJNIISP_H
#define KVJNIISP_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(KV_BUILDING_LIBRARY)
#define KV_API __attribute__((visibility("default")))
#else
#define KV_API
#endif

/* Session */
KV_API int ispInit(void);
KV_API int ispInitNoCheck(void);
KV_API void ispExit(void);

/* Error register */
KV_API int ispGetLastError(void);
KV_API const char* ispGetLastErrorMssg(void);
/* The reason behind the current code where the library knows more than the
 * code says: the path and the system's reason for a file or port that will
 * not open, the file and line (and character) of a HEX error, the address of
 * a byte out of range. Empty otherwise, and empty again once another code is
 * stored. The text stays valid until the next code is stored or ispExit. */
KV_API const char* ispGetLastErrorDetail(void);
KV_API const char* ispGetErrorMssgFromIdx(int code);
KV_API const char* const* ispGetErrorVecPtr(void); /* 60 messages, indexed by code */

/* Logging */
KV_API void ispDataLog(const char* text);
KV_API void ispSetDebugMode(int mode);
/* Opens (and empties) the log file; a file that cannot be opened, a FIFO
 * without a reader included, stores 22 with the reason and leaves the log
 * closed. Before init it does nothing. */
KV_API void ispOpenLogFile(const char* path);
KV_API int ispSetLogEnabled(bool enabled);

/* Device and hardware */
KV_API int ispSelectDevice(const char* partName);
KV_API int ispGetDeviceIndex(const char* deviceName); /* -1 on failure */
KV_API int ispSelectCommHardware(int hardwareCode);

/* Port */
KV_API int ispOpenRs232Port(const char* port, unsigned int baudRate);
KV_API int ispOpenCanPort(int a, int b, int c);
KV_API int ispOpenUsbPort(void);
KV_API int ispSetTimeout(unsigned int seconds, int permanent);
KV_API int ispSetAutoIsp(int dtrPolarity, int rtsPolarity);
KV_API int ispSetDtrLow(void);
KV_API int ispSetDtrHigh(void);
KV_API int ispSetRtsLow(void);
KV_API int ispSetRtsHigh(void);

/* Target */
KV_API int ispSyncTarget(void); /* nonzero on success */
KV_API int ispUpdateCmdsIds(int value);
KV_API int ispSelectCanNode(int node); /* low 8 bits used */

/* On-chip-debug programmer */
KV_API int ispInitOcd(const char* text);
KV_API void ispStartOcdProgrammer(const char* text);
KV_API int ispExitOcdProgrammer(void);

/* Files */
KV_API int ispParseHexFile(const char* path);
KV_API int ispWriteHexFile(unsigned int low, unsigned int high, const char* path, int segmentMode);
KV_API int ispParseElfFile(const char* path);

/* Buffer */
KV_API int ispFillBufferAddrRange(unsigned int low, unsigned int high, const char* value);
KV_API int ispRandomizeBuffer(void);
KV_API int ispGetBufferAddrLo(void); /* the offset is left in ispGetLastResult */
KV_API int ispGetBufferAddrHi(void);
KV_API int ispSerialize(int memory, int address, int64_t serialNumber, unsigned char radix, const char* format);

/* Memory and commands */
KV_API int ispSelectMemory(int memory);
KV_API int ispEraseDevice(void);
KV_API int ispExecCmd(const char* commandName);
KV_API const char* ispGetLastResult(void);
KV_API int ispGetMemorySize(void); /* the size is left in ispGetLastResult */
KV_API int ispSetSecurityLevel(int level);

/* Program, read, verify, blank check */
KV_API int ispProgramAddrRange(unsigned int low, unsigned int high, int spare);
KV_API int ispProgramDevice(void);
KV_API int ispReadDevice(unsigned int low, unsigned int high);
KV_API int ispReadAddrRange(unsigned int low, unsigned int high, const char* path, int segmentMode);
KV_API int ispVerifyDevice(unsigned int low, unsigned int high);
KV_API int ispBlankCheckMemory(void);
KV_API int ispBlankCheckAddrRange(unsigned int low, unsigned int high);
KV_API int ispGetTaskCompletionPercent(void); /* 0 to 100 */
/* Extension: asks the running long operation (or, when none runs, the next
 * one) to stop at its next test of the stop flag; returns at once. Callable
 * from a second thread, like ispGetTaskCompletionPercent. */
KV_API void ispStopCurrentOperation(void);
/* Extension: the highest address the running or last long operation reached
 * (page number in the upper 16 bits), the C twin of the JNI getCurrHiAddr. */
KV_API unsigned int ispGetCurrHiAddr(void);

/* Application */
KV_API int ispEnterAppliMode(int withReset, int address);
KV_API int ispEnterIspMode(unsigned char node, int value);

/* Configuration and identification bytes */
KV_API int ispReadSignatureBytes(void);
KV_API int ispReadSpecialByte(int byteIndex);
KV_API int ispWriteSpecialByte(int byteIndex, int value);
KV_API int ispEnableFuseBit(int fuse);
KV_API int ispDisableFuseBit(int fuse);

/* Extension: the library's text to the host instead of standard output.
 * The handler gets each text the library logs (kind ISP_LOG_TEXT: the
 * banners, frame lines and debug lines of debug mode, with their own line
 * breaks, blank ones included) and each line it shows its user (kind
 * ISP_LOG_CONSOLE: the boot-loader overlap warning and "Programming memory",
 * which has no line break, the ELF loader's and the verify's messages), in
 * the order the library writes them, one call at a time, from whichever
 * thread writes (a worker's frames while a long operation runs). The text is
 * valid during the call only. The log file of ispOpenLogFile still gets the
 * log. A null handler gives standard output back. May be called before
 * ispInit; the handler and its context must stay valid until another call
 * replaces them, ispExit included. The handler must not call the library. */
#define ISP_LOG_TEXT 0
#define ISP_LOG_CONSOLE 1
typedef void (*IspLogHandler)(void* context, int kind, const char* text);
KV_API void ispSetLogHandler(IspLogHandler handler, void* context);

#ifdef __cplusplus
}
#endif

#endif /* KVJNIISP_H */
