/*
 * The driver module interface: what a communication module must export so
 * that the engine can load it at run time and talk through it.
 *
 * A module is a shared library lib<Name>.so found on the driver search path
 * (KVISP_DRIVER_PATH, then kvisp/ beside libKvJniIsp.so). It exports the
 * functions of its kind with C linkage, under exactly these names. Every
 * function returns a 32-bit int; unless stated otherwise 1 is success and any
 * other value failure. The engine calls a module from one thread at a time.
 *
 * Serial modules (libKvRs232.so):
 *   OpenRS232(port, baud, parity, dataBits, stopBits)
 *       port: device path, zero-terminated. parity: 0 none, 1 odd, 2 even.
 *       stopBits: 0 one stop bit, 2 two, 1 one and a half.
 *   WriteRS232(text)       sends the zero-terminated text, all of it.
 *   ReadRS232(buf, count, end, timeoutMs)
 *       Reads until `count` characters arrived (count > 0) or the `end`
 *       character arrived (end != 0; it is kept in the text), whichever comes
 *       first. timeoutMs bounds the whole read; when it expires after some
 *       characters arrived, the read succeeds with those. On 1, buf holds the
 *       received text, zero-terminated; nothing received is a failure and
 *       leaves buf empty. The buffer holds at least KV_READ_BUFFER_SIZE bytes
 *       and the module never stores more than KV_READ_MAX_CHARS characters.
 *   ClearDtr(), SetDtr(), ClearRts(), SetRts()   modem lines.
 *   Close()                result not used.
 *   LastErrorRS232(buf, size)    optional: why the module's last OpenRS232
 *       failed, in a few words without the port's name ("No such file or
 *       directory", "busy: process 812 holds /var/lock/LCK..ttyUSB0",
 *       "unsupported baud rate 14000"); empty after a success. Stores at
 *       most size - 1 characters and a terminator and returns the number
 *       stored. The engine adds it to the detail of code 15; a module
 *       without it works as before, with no detail.
 *
 * USB DFU modules (libKvLibUsbDfu.so):
 *   OpenUSB(vendorId, productId)
 *   WriteUSB(text)         one download frame as hexadecimal text.
 *   ReadUSB(buf, length, timeoutMs)   bytes received, -1 on failure.
 *   DfuGetStatus(record)   bytes received; 6 when the record holds the DFU
 *                          status reply (status, poll time-out [3], state,
 *                          string index).
 *   DfuClearStatus()       result not used.
 *   DfuGetState(state)     looked up, never called.
 *   Close()
 *
 * Any module may also export KvAnswersAtOnce(): a module that answers without
 * a device (kvisp's replay of a frame recording) has the engine skip the
 * waits it gives a target; the engine only looks the name up.
 *
 * CAN modules (libKvCanRs232.so, libKvCanJanz.so, libKvCanVector.so,
 * libKvCanIxxat.so, libKvCanPeak.so, libKvCanSystec.so):
 *   OpenCAN(a, 0, b, 0, c) a, b, c: the host's three values, in order; each
 *                          module says what they mean (docs/communication.md).
 *   WriteCAN(text)         one frame as hexadecimal text "IIILLDD..": three
 *                          digits of identifier, two of length (0 to 8), two
 *                          per data byte; any other text fails.
 *   ReadCAN(message, timeoutMs)   on 1 the record holds one received frame;
 *                          flags bit 0 a 29-bit identifier, bit 1 a remote
 *                          frame. timeoutMs bounds the whole call.
 *   UpdateRxFilter(value)  only 11-bit identifiers value x 16 to
 *                          value x 16 + 15 are received from then on.
 *   CloseCAN()             result not used.
 */
#ifndef KV_DRIVER_ABI_H
#define KV_DRIVER_ABI_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KV_READ_MAX_CHARS 4096
#define KV_READ_BUFFER_SIZE (KV_READ_MAX_CHARS + 1)

/* One CAN frame, 16 bytes. */
typedef struct KvCanMessage {
  uint32_t id;     /* offset 0 */
  uint8_t flags;   /* offset 4: not read by the engine */
  uint8_t length;  /* offset 5: data length, 0 to 8 */
  uint8_t data[8]; /* offsets 6 to 13 */
  uint8_t reserved[2];
} KvCanMessage;

typedef int32_t (*KvOpenRS232Fn)(const char* port, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);
typedef int32_t (*KvWriteRS232Fn)(const char* text);
typedef int32_t (*KvReadRS232Fn)(char* buffer, int32_t count, char endChar, uint16_t timeoutMs);
typedef int32_t (*KvLineFn)(void); /* ClearDtr, SetDtr, ClearRts, SetRts, Close, DfuClearStatus, CloseCAN */
typedef int32_t (*KvLastErrorRS232Fn)(char* buffer, int32_t size);

typedef int32_t (*KvOpenUSBFn)(int32_t vendorId, int32_t productId);
typedef int32_t (*KvWriteUSBFn)(const char* text);
typedef int32_t (*KvReadUSBFn)(uint8_t* buffer, int32_t length, int32_t timeoutMs);
typedef int32_t (*KvDfuGetStatusFn)(uint8_t* record);
typedef int32_t (*KvDfuGetStateFn)(uint8_t* state);

typedef int32_t (*KvOpenCANFn)(int32_t a, int32_t zero1, int32_t b, int32_t zero2, int32_t c);
typedef int32_t (*KvWriteCANFn)(const char* text);
typedef int32_t (*KvReadCANFn)(KvCanMessage* message, int32_t timeoutMs);
typedef int32_t (*KvUpdateRxFilterFn)(int32_t value);

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(KvCanMessage) == 16);
static_assert(offsetof(KvCanMessage, id) == 0);
static_assert(offsetof(KvCanMessage, flags) == 4);
static_assert(offsetof(KvCanMessage, length) == 5);
static_assert(offsetof(KvCanMessage, data) == 6);
#endif

#endif /* KV_DRIVER_ABI_H */
